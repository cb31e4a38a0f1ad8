/*
 * Checks how a host program is recognised from the path of its executable. The path is reduced to
 * a file name, and an ordered list of rules, some on the file name and some on the whole path,
 * gives the host's name, or Unknown if none holds. The tests take this apart: the rules in their
 * order, paths where rules compete or just miss, the extraction of the file name, and the
 * comparison that ignores ASCII case. The last test runs the detection on the test's own process.
 * Nothing is shared between the tests, so they can run in any order.
 */
#include "vartel_clavo_device_adapter/plugin/host_detection.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vartel::clavo_device_adapter {
namespace {

// A path and the host name it must give. The path is only text: the file does not have to exist.
struct HostCase {
    std::string path;
    std::string host_name;
};

// One executable per rule, built so that only that rule (or an earlier one the case names) can
// hold: each rule must be reachable in its place of the order.
TEST(HostDetection, EveryRuleNamesItsHostInOrder) {
    // The letter x around a name shows that the rule finds its text inside the file name. Rows
    // such as flx.exe and samx.exe have no x in front, because those rules want the file name to
    // begin that way. Rows with app.exe leave the match to a folder. Order shows where one text
    // contains another: "cubase 9.5" also contains "cubase 9" and must still give 9.5, and "xlive
    // x" reaches the plain Live name only after the numbered ones have failed.
    const std::vector<HostCase> cases{
        {R"(C:\Programs\xlive 6x.exe)", "Ableton Live 6"},
        {R"(C:\Programs\xlive 7x.exe)", "Ableton Live 7"},
        {R"(C:\Programs\xlive 8x.exe)", "Ableton Live 8"},
        {R"(C:\Programs\xlive 9x.exe)", "Ableton Live 9"},
        {R"(C:\Programs\xlive 10x.exe)", "Ableton Live 10"},
        {R"(C:\Programs\xlive 11x.exe)", "Ableton Live 11"},
        {R"(C:\Programs\xlive x.exe)", "Ableton Live"},
        {R"(C:\Programs\xauditionx.exe)", "Adobe Audition"},
        {R"(C:\Programs\xadobe premierex.exe)", "Adobe Premiere"},
        {R"(C:\Programs\xprotoolsx.exe)", "ProTools"},
        {R"(C:\sonar 8\app.exe)", "Cakewalk Sonar 8"},
        {R"(C:\Programs\xsonarx.exe)", "Cakewalk Sonar"},
        {R"(C:\Programs\xcakewalk.exex.exe)", "Cakewalk by Bandlab"},
        {R"(C:\Programs\xgaragebandx.exe)", "Apple GarageBand"},
        {R"(C:\Programs\xlogicx.exe)", "Apple Logic"},
        {R"(C:\Programs\xmainstagex.exe)", "Apple MainStage"},
        {R"(C:\Programs\waveformx.exe)", "Tracktion Waveform"},
        {R"(C:\tracktion 3\app.exe)", "Tracktion 3"},
        {R"(C:\Programs\xtracktionx.exe)", "Tracktion"},
        {R"(C:\Programs\xreaperx.exe)", "Reaper"},
        {R"(C:\Programs\xcubase4x.exe)", "Steinberg Cubase 4"},
        {R"(C:\Programs\xcubase5x.exe)", "Steinberg Cubase 5"},
        {R"(C:\Programs\xcubase6x.exe)", "Steinberg Cubase 6"},
        {R"(C:\Programs\xcubase7x.exe)", "Steinberg Cubase 7"},
        {R"(C:\Programs\xcubase8.exex.exe)", "Steinberg Cubase 8"},
        {R"(C:\Programs\xcubase8.5.exex.exe)", "Steinberg Cubase 8.5"},
        {R"(C:\Programs\xcubase9.5.exex.exe)", "Steinberg Cubase 9.5"},
        {R"(C:\cubase 9.5\app.exe)", "Steinberg Cubase 9.5"},
        {R"(C:\Programs\xcubase9.exex.exe)", "Steinberg Cubase 9"},
        {R"(C:\cubase 9\app.exe)", "Steinberg Cubase 9"},
        {R"(C:\Programs\xcubase10.5.exex.exe)", "Steinberg Cubase 10.5"},
        {R"(C:\Cubase 10.5\app.exe)", "Steinberg Cubase 10.5"},
        {R"(C:\Programs\xCubase10.exex.exe)", "Steinberg Cubase 10"},
        {R"(C:\Cubase 10\app.exe)", "Steinberg Cubase 10"},
        {R"(C:\Programs\xCubasex.exe)", "Steinberg Cubase"},
        {R"(C:\Programs\xVSTBridgeAppx.exe)", "Steinberg Cubase 5 Bridged"},
        {R"(C:\Wavelab 5\app.exe)", "Steinberg Wavelab 5"},
        {R"(C:\Wavelab 6\app.exe)", "Steinberg Wavelab 6"},
        {R"(C:\Wavelab 7\app.exe)", "Steinberg Wavelab 7"},
        {R"(C:\Wavelab 8\app.exe)", "Steinberg Wavelab 8"},
        {R"(C:\Nuendo\app.exe)", "Steinberg Nuendo"},
        {R"(C:\Programs\xWavelabx.exe)", "Steinberg Wavelab"},
        {R"(C:\Programs\xTestHostx.exe)", "Steinberg TestHost"},
        {R"(C:\Programs\xrm-hostx.exe)", "Muse Receptor"},
        {R"(C:\Programs\xMaschinex.exe)", "NI Maschine"},
        {R"(C:\Programs\flx.exe)", "FL Studio"},
        {R"(C:\Programs\xilbridge.x.exe)", "FL Studio"},
        {R"(C:\Studio One\app.exe)", "Studio One"},
        {R"(C:\Digital Performer\app.exe)", "DigitalPerformer"},
        {R"(C:\Programs\xVST_Scannerx.exe)", "VBVSTScanner"},
        {R"(C:\Merging Technologies\app.exe)", "Pyramix"},
        {R"(C:\Programs\samx.exe)", "Magix Samplitude"},
        {R"(C:\Programs\sequoiax.exe)", "Magix Sequoia"},
        {R"(C:\Programs\xReasonx.exe)", "Reason"},
        {R"(C:\Programs\xRenoisex.exe)", "Renoise"},
        {R"(C:\Programs\xResolvex.exe)", "DaVinci Resolve"},
        {R"(C:\Bitwig Studio\app.exe)", "Bitwig Studio"},
        {R"(C:\Programs\xSadiex.exe)", "SADiE"},
        {R"(C:\Programs\xpluginvalx.exe)", "pluginval"},
        {R"(C:\Programs\xAudioPluginHostx.exe)", "JUCE AudioPluginHost"},
        {R"(C:\Programs\xVienna Ensemble Prox.exe)", "Vienna Ensemble Pro"},
    };
    // Pins the size of the table, so that a row dropped by accident is noticed; change the number
    // together with the rows.
    ASSERT_EQ(cases.size(), 61u);
    for (const auto& c : cases) {
        EXPECT_EQ(detect_host_type_from_path(c.path).host_name, c.host_name) << c.path;
    }
}

TEST(HostDetection, EdgeCasesOfTheRuleOrder) {
    // Versions without a rule of their own fall back to the plain product name, as Live 12 and
    // Cubase12 do. Flux.exe counts as FL Studio because its name begins with fl, while
    // MySamplitude.exe fails because sam is not at its start. The Bitwig helper is known by its
    // folder alone, whereas a folder named reaper does not help host.exe. An empty path is allowed
    // and gives Unknown.
    const std::vector<HostCase> cases{
        {R"(C:\Program Files\Ableton\Live 11 Suite\Program\Ableton Live 11 Suite.exe)",
         "Ableton Live 11"},
        {R"(C:\Program Files\Ableton\Live 12 Suite\Program\Ableton Live 12 Suite.exe)",
         "Ableton Live"},
        {R"(C:\Program Files\Steinberg\Cubase 12\Cubase12.exe)", "Steinberg Cubase"},
        // The path includes the file name, so a path rule sees it.
        {R"(C:\Apps\Cubase 10.5.exe)", "Steinberg Cubase 10.5"},
        {R"(C:\Program Files\Image-Line\FL Studio 21\FL64.exe)", "FL Studio"},
        {R"(C:\Tools\Flux.exe)", "FL Studio"},
        {R"(C:\Magix\Samplitude.exe)", "Magix Samplitude"},
        {R"(C:\Magix\MySamplitude.exe)", "Unknown"},
        {R"(D:\Anything\Studio One.exe)", "Studio One"},
        {R"(C:\Program Files\PreSonus\Studio One 6\x64\helper.exe)", "Studio One"},
        {R"(C:\Program Files\REAPER (x64)\REAPER.EXE)", "Reaper"},
        // A file-name rule does not look at the folders.
        {R"(C:\reaper\host.exe)", "Unknown"},
        {R"(C:\Program Files\Bitwig Studio\bin\BitwigPluginHost-X64-SSE41.exe)", "Bitwig Studio"},
        {"/usr/bin/true", "Unknown"},
        {"", "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_host_type_from_path(c.path).host_name, c.host_name) << c.path;
    }
}

TEST(HostDetection, FileNameIsTheLastNormalComponent) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"(C:\Program Files\REAPER\reaper.exe)", "reaper.exe"},
        {"C:/mixed\\seps/host.exe", "host.exe"},
        {R"(C:\Hosts\host.exe\)", "host.exe"},
        {R"(C:\Hosts\.\)", "Hosts"},
        {R"(C:\Hosts\..)", ""},
        {R"(C:\)", ""},
        {"C:", ""},
        {"C:host.exe", "host.exe"},
        {R"(\\server\share)", ""},
        {R"(\\server\share\)", ""},
        {R"(\\server\share\daw.exe)", "daw.exe"},
        {"/", ""},
        {"", ""},
        {"host.exe", "host.exe"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(host_file_name(path), name) << path;
    }
}

TEST(HostDetection, APathWithoutFileNameLeavesOnlyPathRules) {
    // The closing .. leaves the file name empty, yet the path is not resolved first: Nuendo is
    // still in its text, and the path rule finds it.
    const auto host = detect_host_type_from_path(R"(C:\Program Files\Nuendo\..)");
    EXPECT_EQ(host.host_process_name, "");
    EXPECT_EQ(host.host_name, "Steinberg Nuendo");
}

TEST(HostDetection, ContainsIgnoresOnlyAsciiCase) {
    struct Case {
        std::string haystack;
        std::string needle;
        bool expected;
    };
    // An empty needle is found everywhere, even in an empty text. A needle longer than the text
    // must fail without reading past its end, and yzx checks a match that starts inside xyz and
    // then runs out. In the last row only the C differs in case; the bytes of the accented letter
    // are the same on both sides.
    const std::vector<Case> cases{
        {"REAPER.EXE", "reaper", true},
        {"reaper", "REAPER", true},
        {"abc", "", true},
        {"", "", true},
        {"ab", "abc", false},
        {"xyz", "yzx", false},
        {"\xC3\x84pfel", "\xC3\xA4pfel", false}, // Ä and ä differ: not ASCII
        {"Caf\xC3\x89", "caf\xC3\x89", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contains_ignore_ascii_case(c.haystack, c.needle), c.expected)
            << c.haystack << " / " << c.needle;
    }
}

TEST(HostDetection, ReadsTheExecutableOfThisProcess) {
    const auto host = detect_host_type();
    // Searched for, not compared, so a suffix such as .exe does not matter. The executable's name
    // has to contain this text.
    EXPECT_NE(host.host_process_name.find("host_detection_test"), std::string::npos)
        << host.host_process_name;
    // Path rules see the folders too, so this holds only while no folder above the test executable
    // matches one, such as a folder named Studio One.
    EXPECT_EQ(host.host_name, "Unknown");
}

} // namespace
} // namespace vartel::clavo_device_adapter
