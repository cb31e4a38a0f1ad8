# End-to-end tests against the plug-in file the build makes (added when its target exists).
