#pragma once
// A loaded module's import table (Windows only): the slot through which the module calls a
// function of another DLL, so a test can point it at a stand-in and put it back afterwards.

namespace quorvane::test_host {

// The import-table slot through which `module` (a module handle) calls dll!function, matching
// the DLL's name without regard to case; null when the module does not import it by name.
void** find_import_slot(void* module, const char* dll, const char* function);
// Writes `value` into an import slot; false when its page cannot be made writable.
bool write_import_slot(void** slot, void* value);

} // namespace quorvane::test_host
