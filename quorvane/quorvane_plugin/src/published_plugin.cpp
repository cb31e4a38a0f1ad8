/*
 * Builds the list of published plugins, which has a single entry.
 */
#include "quorvane_plugin/published_plugin.hpp"

namespace quorvane {

std::vector<PublishedPluginSpec> published_plugins(std::span<const std::byte> editor_archive) {
    std::vector<PublishedPluginSpec> plugins;
    // These values have to pass validate_published_plugins: the id needs inner dots, and each size
    // must lie between min and max. The initial width of 960 equals the minimum, which is allowed
    // because the bounds are inclusive; the height of 480 lies between 400 and 1260.
    plugins.push_back(PublishedPluginSpec{
        .gui =
            GuiConfig{
                .content = GuiArchiveContent{.scheme = "quorvane",
                                             .archive = editor_archive,
                                             .start_url = "quorvane://localhost/"},
                .initial_size = {960.0, 480.0},
                .min_size = {960.0, 400.0},
                .max_size = {2760.0, 1260.0},
            },
        .plugin_id = "com.briso-made.quorvane",
        .name = "Quorvane",
        .device_type = "quorvane.v1",
        .features = {"audio-effect", "distortion", "limiter", "mono", "stereo"},
        .supported_channel_counts = std::vector<std::uint64_t>{1, 2},
    });
    return plugins;
}

} // namespace quorvane
