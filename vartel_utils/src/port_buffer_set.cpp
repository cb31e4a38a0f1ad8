/*
 * Allocates zeroed sample storage for a set of input and output ports and builds the views through
 * which it is used. Every channel has its own heap block, slices point at the blocks, and a view
 * spans the slices of its port. The views own nothing, so the resources must outlive them and keep
 * their slice vectors unchanged.
 */
#include "vartel_utils/port_buffer_set.hpp"

namespace vartel {
namespace {

AudioPortBufferResource make_resource(std::uint64_t channel_count, std::uint64_t max_frames) {
    AudioPortBufferResource resource;
    resource.channel_count = channel_count;
    resource.max_frames = max_frames;
    resource.channel_storage.reserve(channel_count);
    resource.channel_slices.reserve(channel_count);
    for (std::uint64_t channel = 0; channel < channel_count; ++channel) {
        // value-initialised: every sample starts at 0.0
        auto storage = std::make_unique<double[]>(static_cast<std::size_t>(max_frames));
        // The raw pointer is taken before the owner is moved on the next line. Moving a
        // `unique_ptr` leaves its block in place, so the slice stays good.
        resource.channel_slices.push_back({storage.get(), max_frames});
        resource.channel_storage.push_back(std::move(storage));
    }
    return resource;
}

core_device_interface::AudioPortBuffer view_of(AudioPortBufferResource& resource) {
    return core_device_interface::AudioPortBuffer{
        std::span<core_device_interface::ChannelSlice>(resource.channel_slices),
        resource.channel_count, resource.max_frames, resource.max_frames, 0};
}

} // namespace

// Views keep the order of the counts. A port with no channels still gets its entry, so counts of 2
// and 0 give two views, the second one empty.
PortBufferSet build_port_buffers(std::span<const std::uint64_t> input_channel_counts,
                                 std::span<const std::uint64_t> output_channel_counts,
                                 std::uint64_t max_frames) {
    PortBufferSet set;
    set.max_frames = max_frames;
    set.input_resources.reserve(input_channel_counts.size());
    set.output_resources.reserve(output_channel_counts.size());
    for (const std::uint64_t channels : input_channel_counts) {
        set.input_resources.push_back(make_resource(channels, max_frames));
    }
    for (const std::uint64_t channels : output_channel_counts) {
        set.output_resources.push_back(make_resource(channels, max_frames));
    }
    // Views are taken only once every resource sits at its final address.
    set.input_views.reserve(set.input_resources.size());
    set.output_views.reserve(set.output_resources.size());
    for (auto& resource : set.input_resources) {
        set.input_views.push_back(view_of(resource));
    }
    for (auto& resource : set.output_resources) {
        set.output_views.push_back(view_of(resource));
    }
    // Handing the set over keeps the vectors' heap storage, so the spans still reach their slices.
    return set;
}

} // namespace vartel
