/*
 * Fills temporary folders with log files of chosen sizes and ages, runs the collector on them and
 * compares the returned paths. The collector takes a pointer to an optional path; null or an empty
 * optional gives an error, while a path ending in " Latest.log" starts a search of its folder. The
 * result begins with that current file and continues with archives of the same stem, newest first,
 * until the file count or byte budget stops them. Table cases cover selection and both limits, and
 * the separate tests cover a crowded folder, tied times, unusual destinations and failures.
 */
#include <gtest/gtest.h>

#include "temp_folder.hpp"
#include "vartel_log/log_collection.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vartel::log::collect_log_files_from;
using vartel::log::LogCollectionError;
using vartel::log::testing::TempFolder;
using vartel::log::testing::write_file;

constexpr std::uint64_t k_mib = 1024 * 1024;

struct File {
    const char* name;
    std::uint64_t size;
    int age; // seconds; larger is older
};

// One folder layout with its two limits. The names in expected are relative to the temporary
// folder and stand in the exact order the collector must return them.
struct CollectCase {
    const char* name;
    std::vector<File> files;
    std::uint64_t max_files;
    std::uint64_t max_bytes;
    std::vector<const char*> expected;
};

class LogCollection : public ::testing::TestWithParam<CollectCase> {};

// Compares whole vectors, so an extra, missing or misplaced path fails the case. The current file
// must come first even where a table entry lists other files with a similar age.
TEST_P(LogCollection, PicksCurrentThenNewestArchivesWithinTheLimits) {
    const CollectCase& c = GetParam();
    TempFolder temp;
    for (const File& file : c.files) {
        write_file(temp.path() / file.name, file.size, std::chrono::seconds(file.age));
    }
    const std::optional<fs::path> destination = temp.path() / "Quorvane Latest.log";
    const auto result = collect_log_files_from(&destination, c.max_files, c.max_bytes);
    // Stops here on an error, because the dereference of result further down is valid only when it
    // holds a value.
    ASSERT_TRUE(result.has_value()) << result.error().message;
    std::vector<fs::path> expected;
    for (const char* name : c.expected) {
        expected.push_back(temp.path() / name);
    }
    EXPECT_EQ(*result, expected);
}

// Small enough at 100 bytes to leave nearly all of a 5 MiB budget, so cases using it test names,
// order or file count rather than the size of the current file.
const File k_current{"Quorvane Latest.log", 100, 0};

// The budget is a running sum in which an archive that does not fit is skipped, not a point where
// the walk ends. In SmallerLaterArchiveStillFits, 1 + 3 MiB are taken, b would make 6 MiB and is
// passed over, and c brings the sum to 4.5 MiB. Reaching the limit exactly is allowed, as 60 + 40
// = 100 shows. The current file is kept even at 6 MiB against a budget of 5. A max_files of 0 acts
// as 1, since the current file counts towards it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogCollection,
    ::testing::Values(
        CollectCase{"OnlyTheCurrentFile", {k_current}, 30, 5 * k_mib, {"Quorvane Latest.log"}},
        CollectCase{"NewestFirstIgnoringOtherFiles",
                    {k_current,
                     {"Quorvane 20250101_000000_000.log", 10, 30},
                     {"Quorvane 20250301_000000_000.log", 10, 10},
                     {"Quorvane 20250201_000000_000.log", 10, 20},
                     {"Quorvane.log", 10, 1},
                     {"Quorvane 1.LOG", 10, 1},
                     {"Other Latest.log", 10, 1},
                     {"Other 1.log", 10, 1}},
                    30,
                    5 * k_mib,
                    {"Quorvane Latest.log", "Quorvane 20250301_000000_000.log",
                     "Quorvane 20250201_000000_000.log", "Quorvane 20250101_000000_000.log"}},
        CollectCase{"LargeCurrentFileAloneExceedsTheBudget",
                    {{"Quorvane Latest.log", 6 * k_mib, 0}, {"Quorvane a.log", 1, 10}},
                    30,
                    5 * k_mib,
                    {"Quorvane Latest.log"}},
        CollectCase{"SmallerLaterArchiveStillFits",
                    {{"Quorvane Latest.log", 1 * k_mib, 0},
                     {"Quorvane a.log", 3 * k_mib, 10},
                     {"Quorvane b.log", 2 * k_mib, 20},
                     {"Quorvane c.log", k_mib / 2, 30}},
                    30,
                    5 * k_mib,
                    {"Quorvane Latest.log", "Quorvane a.log", "Quorvane c.log"}},
        CollectCase{"ExactBudgetIsTaken",
                    {{"Quorvane Latest.log", 60, 0}, {"Quorvane a.log", 40, 10}},
                    30,
                    100,
                    {"Quorvane Latest.log", "Quorvane a.log"}},
        CollectCase{"ZeroMaxFilesMeansOne",
                    {k_current, {"Quorvane a.log", 1, 10}},
                    0,
                    5 * k_mib,
                    {"Quorvane Latest.log"}},
        CollectCase{"MaxFilesCountsTheCurrentFile",
                    {k_current,
                     {"Quorvane a.log", 1, 10},
                     {"Quorvane b.log", 1, 20},
                     {"Quorvane c.log", 1, 30}},
                    3,
                    5 * k_mib,
                    {"Quorvane Latest.log", "Quorvane a.log", "Quorvane b.log"}},
        // Files beyond max_files are not even considered for the budget.
        CollectCase{"CutBeforeTheBudget",
                    {k_current, {"Quorvane a.log", 9 * k_mib, 10}, {"Quorvane b.log", 1, 20}},
                    2,
                    5 * k_mib,
                    {"Quorvane Latest.log"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogCollectionLimits, FortyArchivesGiveTheTwentyNineNewest) {
    TempFolder temp;
    write_file(temp.path() / "Quorvane Latest.log", 1, 0s);
    for (int age = 1; age <= 40; ++age) {
        // Adding 100 ties each name to its age: 101 is the newest archive and 140 the oldest,
        // which lets the checks below name the expected ends of the list.
        write_file(temp.path() / ("Quorvane " + std::to_string(100 + age) + ".log"), 1,
                   std::chrono::seconds(age));
    }
    const std::optional<fs::path> destination = temp.path() / "Quorvane Latest.log";
    const auto result = collect_log_files_from(&destination, 30, 5 * k_mib);
    ASSERT_TRUE(result.has_value());
    // The limit of 30 includes the current file, leaving 29 places. Those go to ages 1 to 29, so
    // the last entry is 129 and archives 130 to 140 are left out.
    ASSERT_EQ(result->size(), 30u);
    EXPECT_EQ(result->front(), *destination);
    EXPECT_EQ(result->at(1), temp.path() / "Quorvane 101.log");
    EXPECT_EQ(result->back(), temp.path() / "Quorvane 129.log");
}

// Archives with the same time must keep the order in which the folder listing gave them, so the
// sort by time has to be stable.
TEST(LogCollectionLimits, EqualTimesKeepTheListingOrder) {
    TempFolder temp;
    write_file(temp.path() / "Quorvane Latest.log", 1, 0s);
    write_file(temp.path() / "Quorvane 20250511_143012_045.log", 1, 10s);
    write_file(temp.path() / "Quorvane 20250511_143012_045-1.log", 1, 10s);
    write_file(temp.path() / "Quorvane 20250511_143012_045-2.log", 1, 10s);
    // The order of a directory iterator is unspecified, so the expected list is read from the
    // folder itself instead of being written out. The current file is placed first by hand and
    // left out of the loop to avoid a duplicate.
    std::vector<fs::path> listing{temp.path() / "Quorvane Latest.log"};
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        if (entry.path().filename() != "Quorvane Latest.log") {
            listing.push_back(entry.path());
        }
    }
    const std::optional<fs::path> destination = temp.path() / "Quorvane Latest.log";
    const auto result = collect_log_files_from(&destination, 30, 5 * k_mib);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, listing);
}

TEST(LogCollectionErrors, NothingRecordedOrStandardErrorOnlyIsAnError) {
    // An empty optional is a different input from a null pointer, yet both must give the same kind
    // and message.
    const std::optional<fs::path> stderr_only;
    for (const auto* destination :
         {static_cast<const std::optional<fs::path>*>(nullptr), &stderr_only}) {
        const auto result = collect_log_files_from(destination, 30, 5 * k_mib);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, LogCollectionError::Kind::not_writing_to_file);
        EXPECT_EQ(result.error().message, "vartel_log is not writing to a log file");
    }
    // This process never set up its logger.
    const auto result = vartel::log::collect_log_files(30, 5 * k_mib);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "vartel_log is not writing to a log file");
}

// A destination that does not fit the naming scheme still gives a value, never an error. Even
// "Latest.log" counts as unusual, because it has no stem and space in front.
TEST(LogCollectionErrors, UnusualDestinationsAreNotErrors) {
    TempFolder temp;
    // Not a " Latest.log" file: that file alone, nothing else looked at (it need not exist).
    const std::optional<fs::path> other = temp.path() / "custom.log";
    // A tempting neighbour that would look like an archive of "custom"; it must stay out of the
    // result.
    write_file(temp.path() / "custom 1.log", 1);
    EXPECT_EQ(collect_log_files_from(&other, 30, 1).value(), std::vector<fs::path>{*other});
    const std::optional<fs::path> short_name = temp.path() / "Latest.log";
    EXPECT_EQ(collect_log_files_from(&short_name, 30, 1).value(),
              std::vector<fs::path>{*short_name});
    // No parent folder: nothing to collect.
    const std::optional<fs::path> bare = fs::path("Quorvane Latest.log");
    EXPECT_TRUE(collect_log_files_from(&bare, 30, 1).value().empty());
}

TEST(LogCollectionErrors, UnreadableFolderOrMissingCurrentFileFails) {
    TempFolder temp;
    // The parent folder "gone" is never created, so the listing step itself fails and the error
    // carries a system error code.
    const std::optional<fs::path> in_missing_folder = temp.path() / "gone" / "Quorvane Latest.log";
    const auto listing = collect_log_files_from(&in_missing_folder, 30, 5 * k_mib);
    ASSERT_FALSE(listing.has_value());
    EXPECT_EQ(listing.error().kind, LogCollectionError::Kind::io);
    EXPECT_TRUE(listing.error().code);

    // The current file's size is read fresh; a file that is gone fails the whole collection
    // instead of handing the support archive a path it cannot copy.
    const std::optional<fs::path> missing_current = temp.path() / "Quorvane Latest.log";
    // Gives the folder one readable archive, so the failure can only come from the absent current
    // file. The collector must not fall back to returning the archive alone.
    write_file(temp.path() / "Quorvane a.log", 1, 10s);
    const auto sized = collect_log_files_from(&missing_current, 30, 5 * k_mib);
    ASSERT_FALSE(sized.has_value());
    EXPECT_EQ(sized.error().kind, LogCollectionError::Kind::io);
}

} // namespace
