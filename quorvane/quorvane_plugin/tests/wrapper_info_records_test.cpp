/*
 * Checks the records that describe the plug-in to VST3, AUv2 and AAX wrappers, as seen through the
 * C-style factories. Each lookup takes the factory itself as its first argument and an index as
 * its second; index 0 is the one plug-in, while a null factory or index 1 is refused. The tests
 * read the results as a wrapper would, down to raw bytes where the layout matters, because these
 * values are shared across a binary interface.
 */
#include "quorvane_plugin/wrapper_info_records.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Hosts keep this id in saved projects: it must never change between builds.
TEST(WrapperInfoRecords, Vst3ComponentIdIsFixed) {
    // Spelled out a second time on purpose, so that an edit to the constant under test fails here.
    constexpr std::array<std::uint8_t, 16> pinned{0x51, 0x56, 0x52, 0x4C, 0x9B, 0x3E, 0x4D, 0x27,
                                                  0xA8, 0x61, 0x0C, 0xF4, 0x7E, 0x15, 0xD2, 0x93};
    EXPECT_EQ(vst3_component_id, pinned);
}

TEST(WrapperInfoRecords, Vst3FactoryAndRecord) {
    const auto factories = make_wrapper_info_factories();
    const auto& vst3 = factories.vst3;
    EXPECT_STREQ(vst3.vendor, "Brisomade");
    EXPECT_EQ(vst3.vendor_url, nullptr);
    EXPECT_EQ(vst3.email_contact, nullptr);
    const auto* record = vst3.get_vst3_info(&vst3, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->vendor, "Brisomade");
    EXPECT_STREQ(record->features, "Fx|Dynamics");
    ASSERT_NE(record->componentId, nullptr);
    // Compared as 16 raw bytes, since the id is binary data without a terminator.
    EXPECT_EQ(std::memcmp(record->componentId, vst3_component_id.data(), 16), 0);
    EXPECT_EQ(vst3.get_vst3_info(&vst3, 1), nullptr);
    EXPECT_EQ(vst3.get_vst3_info(nullptr, 0), nullptr);
}

TEST(WrapperInfoRecords, Auv2FactoryFillsCodesOnlyForItsPlugin) {
    const auto factories = make_wrapper_info_factories();
    const auto& auv2 = factories.auv2;
    EXPECT_STREQ(auv2.manufacturer_code, "Kelt");
    EXPECT_STREQ(auv2.manufacturer_name, "Brisomade");

    clap::clap_plugin_info_as_auv2 info;
    // Fills the struct with a visible marker, so that a write during a refused call shows, and so
    // does a missing terminator after a successful one.
    std::memset(&info, '#', sizeof(info));
    EXPECT_FALSE(auv2.get_auv2_info(&auv2, 1, &info));
    EXPECT_FALSE(auv2.get_auv2_info(nullptr, 0, &info));
    EXPECT_FALSE(auv2.get_auv2_info(&auv2, 0, nullptr));
    EXPECT_EQ(info.au_type[0], '#'); // untouched on refusal
    ASSERT_TRUE(auv2.get_auv2_info(&auv2, 0, &info));
    // The length of 5 takes in the terminator: four letters and a zero byte. Without that zero the
    // fifth character would still be '#'.
    EXPECT_EQ(std::string(info.au_type, 5), std::string("aufx\0", 5));
    EXPECT_EQ(std::string(info.au_subt, 5), std::string("Qvrl\0", 5));
}

TEST(WrapperInfoRecords, AaxFactoryRecordAndStemFormats) {
    const auto factories = make_wrapper_info_factories();
    const auto& aax = factories.aax;
    EXPECT_STREQ(aax.plugin_name, "Quorvane");
    EXPECT_STREQ(aax.manufacturer_name, "Brisomade");
    EXPECT_EQ(aax.version, 0x01000600u);
    EXPECT_EQ(aax.get_aax_plugin_info(&aax, 1), nullptr);
    EXPECT_EQ(aax.get_aax_plugin_info(nullptr, 0), nullptr);

    const auto* record = aax.get_aax_plugin_info(&aax, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->category_mask, 0x42u);
    // A FourCC stored little-endian lies in memory in reverse order.
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    // Reads the record by byte offset to pin its layout as well as its values. "Kelt" has K in the
    // highest byte, so from offset 4 memory holds t, l, e, K. This expects a little-endian
    // machine.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 4), 4), "tleK");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 8), 4), "lrvQ");
    for (std::size_t i = 12; i < 40; ++i) {
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }

    // Stops here on a wrong count, as the loop below asks for exactly rows 0 and 1.
    ASSERT_EQ(record->stem_format_count(), 2u);
    struct Row {
        const char* name;
        std::uint32_t stem_format;
        const char* plugin_id;
    };
    // One row per channel layout. The format value is expected on both input and output, and each
    // layout has its own plug-in id.
    const Row rows[] = {{"Mono", 0x00000001, "QvrM"}, {"Stereo", 0x00010002, "QvrS"}};
    for (std::uint32_t index = 0; index < 2; ++index) {
        const auto* row = record->get_aax_info(index);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, rows[index].name);
        EXPECT_EQ(row->input_stem_format, rows[index].stem_format);
        EXPECT_EQ(row->output_stem_format, rows[index].stem_format);
        // four_cc is given an array of five characters, but the row holds only a pointer, so the
        // cast restores the length. Ids in the table must therefore be exactly four letters plus
        // the terminator.
        EXPECT_EQ(row->plugin_id,
                  clap::four_cc(*reinterpret_cast<const char(*)[5]>(rows[index].plugin_id)));
        // The OR is zero only when all four reserved fields are zero.
        EXPECT_EQ(row->reserved[0] | row->reserved[1] | row->reserved[2] | row->reserved[3], 0);
    }
    // The first index past the count gives null, so a caller cannot run beyond the two rows.
    EXPECT_EQ(record->get_aax_info(2), nullptr);
}

} // namespace
} // namespace quorvane
