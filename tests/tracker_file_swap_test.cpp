// The tracker data file replaced or rewritten while it is being loaded: a
// seam runs right after the file's bytes are read, before they are checked
// and parsed, and changes the file there. What is parsed must be what was
// read; what is kept must be the tracker of the bytes it is kept with.
#include "tracker_cache.h"
#include "tracker_file_check.h"
#include "tracker_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A sound model, and three that are refused: the storage parser never
// returns on the first, the models' reader ends the process on the second,
// and the third parses into a tracker whose initialiser is 50 face widths
// off (the range check refuses it).
const std::string never_returns = "%YAML:1.0\n---\n  s:3\n5, -.\n ";
const std::string not_a_map = "%YAML:1.0\n---\nft object: 5\n";

std::string far_off_model()
{
    const cv::FileStorage storage(tavro_test::synthetic_tracker_document(),
                                  cv::FileStorage::READ | cv::FileStorage::MEMORY);
    tavro::face_tracker tracker;
    tracker.read(storage["ft object"]);
    tracker.detector.offset[0] = 50;
    return tavro_test::tracker_document(tracker);
}

class TrackerFileSwap : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tavro-tracker-swap-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        tavro::set_tracker_file_read_hook(nullptr);
        fs::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes `text` at `to` in place (truncating and rewriting the file).
    static void rewrite(const std::string& to, const std::string& text)
    {
        std::ofstream(to, std::ios::binary | std::ios::trunc) << text;
    }

    // Puts `text` at `to` by renaming a new file over it, as an update or a
    // retraining does.
    void replace(const std::string& to, const std::string& text) const
    {
        const std::string next = path("next");
        rewrite(next, text);
        fs::rename(next, to);
    }

    // Runs `change` after the next reading of a tracker data file only.
    static void after_next_reading(std::function<void()> change)
    {
        auto pending = std::make_shared<std::function<void()>>(std::move(change));
        tavro::set_tracker_file_read_hook([pending](const std::string&) {
            if (*pending)
                std::exchange(*pending, nullptr)();
        });
    }

    fs::path dir_;
};

// Each way of loading (the cache and the plain call) reads the file once:
// a file changed after that reading does not change what the call gives.
// Before, the bytes were read again for parsing: the parser hung, the
// process ended, a half-written model gave a tracker that finds no face, a
// FIFO blocked the caller for ever, and a refused file gave a tracker.
TEST_F(TrackerFileSwap, WhatIsParsedIsWhatWasRead)
{
    const std::string good = tavro_test::synthetic_tracker_document();
    struct Case {
        const char* name;
        std::string before;
        std::function<void(const std::string&)> change;
        const char* refused; // what the call says of `before`; nullptr: sound
        const char* afterwards; // what a later call says of the changed file
    };
    const Case cases[] = {
        {"good replaced by one the parser never returns on", good,
         [this](const std::string& at) { replace(at, never_returns); }, nullptr,
         "line 3: the top level is indented"},
        {"one the parser never returns on replaced by a good one", never_returns,
         [&](const std::string& at) { replace(at, good); },
         "line 3: the top level is indented", ""},
        {"good rewritten in place, half-written", good,
         [&](const std::string& at) { rewrite(at, good.substr(0, good.size() / 2)); }, nullptr,
         "breaks off"},
        {"good replaced by one the reader ends the process on", good,
         [this](const std::string& at) { replace(at, not_a_map); }, nullptr,
         "line 3: \"ft object\" is not a map"},
        {"one the reader ends the process on replaced by a good one", not_a_map,
         [&](const std::string& at) { replace(at, good); },
         "line 3: \"ft object\" is not a map", ""},
        {"good replaced by a FIFO", good,
         [](const std::string& at) {
             fs::remove(at);
             ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
         },
         nullptr, "not a regular file"},
    };
    using loader = tavro::checked_tracker (*)(const std::string&);
    const std::pair<const char*, loader> loaders[] = {{"load_tracker_once", tavro::load_tracker_once},
                                                      {"read_checked_tracker", tavro::read_checked_tracker}};
    int file = 0;
    for (const Case& c : cases)
        for (const auto& [loader_name, load] : loaders) {
            SCOPED_TRACE(std::string(c.name) + ", " + loader_name);
            const std::string at = path("model-" + std::to_string(file++) + ".tracker");
            rewrite(at, c.before);
            after_next_reading([&] { c.change(at); });
            const tavro::checked_tracker read = load(at);
            if (c.refused) {
                EXPECT_NE(read.problem.find(c.refused), std::string::npos) << read.problem;
                EXPECT_TRUE(read.tracker.smodel.V.empty());
            } else {
                EXPECT_EQ(read.problem, "");
                EXPECT_EQ(read.tracker.detector.fname, "synthetic");
                EXPECT_EQ(read.tracker.smodel.V.rows, 96);
            }
            const tavro::checked_tracker later = load(at);
            EXPECT_NE(later.problem.find(c.afterwards), std::string::npos) << later.problem;
            EXPECT_EQ(later.tracker.smodel.V.empty(), !later.problem.empty());
        }
}

// The cache keeps a tracker only with the bytes it was parsed from. Before,
// a refused model swapped in between the reading of the bytes and the parse
// was kept as the good file's tracker, and every later load gave a tracker
// 50 face widths off, for as long as the good file stayed in place.
TEST_F(TrackerFileSwap, TheCacheNeverKeepsATrackerOfRefusedBytes)
{
    const std::string good = tavro_test::synthetic_tracker_document();
    const std::string far_off = far_off_model();
    ASSERT_NE(tavro::parse_checked_tracker(far_off).problem.find("detector \"x offset\" is 50"), std::string::npos);
    const std::string at = path("model.tracker");
    const auto x_offset = [&] {
        const tavro::checked_tracker read = tavro::load_tracker_once(at);
        EXPECT_EQ(read.problem, "");
        return read.tracker.detector.offset[0];
    };

    rewrite(at, good);
    after_next_reading([&] { replace(at, far_off); });
    EXPECT_EQ(x_offset(), 0.f) << "the swapped-in model was parsed";
    EXPECT_NE(tavro::load_tracker_once(at).problem.find("\"x offset\" is 50"), std::string::npos);
    replace(at, good);
    EXPECT_EQ(x_offset(), 0.f) << "a tracker of refused bytes was kept";

    // The other way round: the refused model is read, the good one parsed.
    replace(at, far_off);
    after_next_reading([&] { replace(at, good); });
    EXPECT_NE(tavro::load_tracker_once(at).problem.find("\"x offset\" is 50"), std::string::npos);
    EXPECT_EQ(x_offset(), 0.f);
    replace(at, far_off);
    const tavro::checked_tracker refused = tavro::load_tracker_once(at);
    EXPECT_NE(refused.problem.find("\"x offset\" is 50"), std::string::npos) << "the good tracker stood in";
    EXPECT_TRUE(refused.tracker.smodel.V.empty());
}

} // namespace
