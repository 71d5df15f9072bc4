// Movement recording and replay in a temporary working directory, on fixed frame times: the
// record's bytes, the recording cadence, the replay's interpolation, its end and bad files.
#include "walkthrough/app/recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "walkthrough/app/frame_timing.h"
#include "walkthrough/app/person.h"
#include "walkthrough/app/system.h"
#include "walkthrough/app/window.h"
#include "walkthrough/app/window_procedure.h"
#include "tests/test_support.h"

namespace quvarin {
namespace {

namespace fs = std::filesystem;
namespace hl = plat::headless;

constexpr const char* kDeleteBox = "Can't write \"PersonMovement.dat\". Please, delete the old file.";

// The key-down codes that reached the window.
std::vector<uint32_t> g_KeysDown;

plat::LResult KeyLogProc(plat::Window* w, plat::Msg msg, plat::WParam wParam, plat::LParam lParam) {
    if (msg == plat::Msg::KeyDown) g_KeysDown.push_back(static_cast<uint32_t>(wParam));
    return plat::DefaultWindowProc(w, msg, wParam, lParam);
}

PersonMovementRec Rec(int32_t time, float x, float yaw = 0, uint8_t flashlight = 0) {
    return {time, x, 1.5f, -x, 0.25f, yaw, 0, 1.2f, 1, flashlight, 1};
}

std::vector<uint8_t> Bytes(const std::vector<PersonMovementRec>& recs) {
    std::vector<uint8_t> bytes;
    for (const PersonMovementRec& r : recs) {
        uint8_t b[kMovementRecSize];
        EncodeMovementRec(r, b);
        bytes.insert(bytes.end(), b, b + kMovementRecSize);
    }
    return bytes;
}

void WriteFile(const std::vector<uint8_t>& bytes) {
    std::ofstream(kMovementFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile() {
    std::ifstream in(kMovementFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh run in an empty working directory, with a window that logs its key-downs. Death
// cases end a forked copy of the process: this one still removes the directory.
class Recording : public testing::Test {
protected:
    void SetUp() override {
        // A case starts its runs anew with Restart: a second directory would be left behind.
        ASSERT_TRUE(dir.empty()) << dir;
        std::random_device seed;
        dir = fs::temp_directory_path() / ("quvarin-recording-" + std::to_string(seed()));
        fs::create_directory(dir);
        home = fs::current_path();
        fs::current_path(dir);
        Restart();
    }
    // A fresh run in the same directory: no movement file, the start state.
    void Restart() {
        CloseMovementFile();
        fs::remove(kMovementFileName);
        hl::Reset();
        static const plat::WindowClass wc = {"key log", KeyLogProc, 103, nullptr};
        ASSERT_TRUE(plat::RegisterWindowClass(wc));
        g_hWnd = plat::CreateMainWindow("key log", kTitle, 0, 0, 488, 324);
        g_KeysDown.clear();
        g_RecPlayClock = 0;
        g_MoveRec = g_PrevMoveRec = {};
        g_uRecPlay = 0;
        g_CamPos = {0, 1.7, 0};
        g_Pitch = g_Yaw = g_Roll = 0;
        g_Fov = InitFov();
        g_Exposure = 1;
        g_bFlashlight = 0;
        g_bShowHead = 1;
    }
    void TearDown() override {
        CloseMovementFile();
        g_uRecPlay = 0;
        fs::current_path(home);
        fs::remove_all(dir);
        dir.clear();
    }
    static void Step(double frameTimeMs) {
        g_FrameTimeMs = frameTimeMs;
        RecordOrReplayMovement();
    }
    static std::vector<int32_t> RecordedTimes() {
        const std::vector<uint8_t> bytes = ReadFile();
        EXPECT_EQ(bytes.size() % kMovementRecSize, 0u);
        std::vector<int32_t> times;
        for (size_t i = 0; i + kMovementRecSize <= bytes.size(); i += kMovementRecSize)
            times.push_back(DecodeMovementRec(&bytes[i]).time);
        return times;
    }
    static void ExpectBoxes(const std::vector<std::string>& texts) {
        ASSERT_EQ(hl::Boxes().size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(hl::Boxes()[i].text, texts[i]);
            EXPECT_EQ(hl::Boxes()[i].caption, kTitle);
        }
    }
    fs::path dir, home;
};

TEST(MovementRecord, BytesAreLittleEndianFieldByField) {
    const PersonMovementRec rec = {0x01020304, 1.0f, -2.0f, 0.5f, 0.25f, -0.5f, 0.0f, 2.0f, 1.5f, 1, 0};
    const uint8_t expected[kMovementRecSize] = {
        0x04, 0x03, 0x02, 0x01,  // time
        0x00, 0x00, 0x80, 0x3F,  // x 1
        0x00, 0x00, 0x00, 0xC0,  // y -2
        0x00, 0x00, 0x00, 0x3F,  // z 0.5
        0x00, 0x00, 0x80, 0x3E,  // pitch 0.25
        0x00, 0x00, 0x00, 0xBF,  // yaw -0.5
        0x00, 0x00, 0x00, 0x00,  // roll 0
        0x00, 0x00, 0x00, 0x40,  // fov 2
        0x00, 0x00, 0xC0, 0x3F,  // exposure 1.5
        0x01, 0x00,              // flashlight, show head
    };
    uint8_t bytes[kMovementRecSize];
    EncodeMovementRec(rec, bytes);
    for (size_t i = 0; i < kMovementRecSize; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;

    const PersonMovementRec back = DecodeMovementRec(expected);
    EXPECT_EQ(back.time, rec.time);
    const float got[] = {back.x, back.y, back.z, back.pitch, back.yaw, back.roll, back.fov, back.exposure};
    const float want[] = {rec.x, rec.y, rec.z, rec.pitch, rec.yaw, rec.roll, rec.fov, rec.exposure};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << "float field " << i;
    EXPECT_EQ(back.flashlight, 1);
    EXPECT_EQ(back.showHead, 0);
}

TEST_F(Recording, WritesTheFramesStateAsARecord) {
    g_CamPos = {1, -2, 0.5};
    g_Pitch = 0.25;
    g_Yaw = -0.5;
    g_Roll = 0;
    g_Fov = 2;
    g_Exposure = 1.5;
    g_bFlashlight = 1;
    g_bShowHead = 0;
    g_RecPlayClock = 5000;  // a new file starts its own clock
    g_uRecPlay = 1;
    Step(17.75);
    uint8_t expected[kMovementRecSize];
    EncodeMovementRec({17, 1.0f, -2.0f, 0.5f, 0.25f, -0.5f, 0.0f, 2.0f, 1.5f, 1, 0}, expected);
    const std::vector<uint8_t> bytes = ReadFile();  // on disk at once: no buffer holds it
    ASSERT_EQ(bytes.size(), kMovementRecSize);
    for (size_t i = 0; i < kMovementRecSize; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
}

TEST_F(Recording, FirstRecordAtOnceThenEveryHundredMilliseconds) {
    struct Case {
        std::vector<double> frameTimes;
        std::vector<int32_t> times;
    };
    const Case cases[] = {
        {{16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16}, {16, 128, 240}},
        {{0, 16, 0, 101}, {16, 117}},      // frames of time 0 do not run the step
        {{3.5, 100, 0.75, 0.5}, {3, 103}},  // from the record's truncated time
        {{40, 100, 5, 0.25}, {40, 145}},    // more than 100 ms, not 100
    };
    for (const Case& c : cases) {
        Restart();
        g_uRecPlay = 1;
        for (double ft : c.frameTimes) Step(ft);
        EXPECT_EQ(RecordedTimes(), c.times) << c.frameTimes.size() << " frames";
        EXPECT_TRUE(hl::Boxes().empty());
    }
}

TEST_F(Recording, StoppingAndResumingKeepsTheFileAndItsTimeline) {
    g_uRecPlay = 1;
    Step(50);
    g_uRecPlay = 0;  // Ctrl+R
    for (int i = 0; i < 10; ++i) Step(100);
    g_uRecPlay = 1;
    Step(60);  // clock 110: the stopped frames did not count
    Step(41);
    EXPECT_EQ(RecordedTimes(), (std::vector<int32_t>{50, 151}));
    EXPECT_TRUE(hl::Boxes().empty());
}

TEST_F(Recording, AnExistingFileIsNeverOverwritten) {
    const std::vector<uint8_t> old = Bytes({Rec(10, 1), Rec(20, 2)});
    WriteFile(old);
    g_uRecPlay = 1;
    Step(16);
    ASSERT_NO_FATAL_FAILURE(ExpectBoxes({kDeleteBox}));
    EXPECT_EQ(hl::Boxes()[0].icon, plat::BoxIcon::Error);
    EXPECT_EQ(g_uRecPlay, 0);
    EXPECT_EQ(ReadFile(), old);
}

// Replays a file over frames of 50 ms and gives the camera's x after each frame.
class Replay : public Recording {
protected:
    std::vector<double> Run(const std::vector<PersonMovementRec>& recs, int frames) {
        WriteFile(Bytes(recs));
        g_uRecPlay = 2;
        std::vector<double> xs;
        for (int i = 0; i < frames; ++i) {
            Step(50);
            xs.push_back(g_CamPos.x);
        }
        return xs;
    }
};

TEST_F(Replay, CameraMovesBetweenRecordsThenPlayFinishes) {
    // Clock 50, 100: before and at the first record; 150 half way; 200 at the last; 250 past.
    const std::vector<double> xs = Run({Rec(100, 2), Rec(200, 6, 0, 1)}, 5);
    EXPECT_EQ(xs, (std::vector<double>{2, 2, 4, 6, 6}));
    EXPECT_EQ(g_CamPos.z, -6);
    EXPECT_EQ(g_CamPos.y, 1.5);
    EXPECT_EQ(g_Pitch, 0.25);
    EXPECT_EQ(g_Fov, static_cast<double>(1.2f));
    EXPECT_EQ(g_bFlashlight, 1);
    EXPECT_EQ(g_uRecPlay, 0);
    EXPECT_EQ(g_hMovementFile, nullptr);
    ASSERT_NO_FATAL_FAILURE(ExpectBoxes({"Play finished."}));
    EXPECT_EQ(hl::Boxes()[0].icon, plat::BoxIcon::None);
    EXPECT_EQ(g_KeysDown, (std::vector<uint32_t>{plat::key::Pause}));
}

TEST_F(Replay, OneRecordFileStandsUntilItsTimePasses) {
    const std::vector<double> xs = Run({Rec(120, 3)}, 3);
    EXPECT_EQ(xs, (std::vector<double>{3, 3, 3}));
    EXPECT_EQ(g_uRecPlay, 0);
    ExpectBoxes({"Play finished."});
}

TEST_F(Replay, FlashlightAndHeadFollowTheCurrentRecord) {
    PersonMovementRec first = Rec(100, 0, 0, 1), second = Rec(200, 0, 0, 0);
    first.showHead = 0;
    second.showHead = 1;
    WriteFile(Bytes({first, second}));
    g_uRecPlay = 2;
    Step(100);
    EXPECT_EQ(g_bFlashlight, 1);
    EXPECT_EQ(g_bShowHead, 0);
    Step(10);  // between the two: the second record's switches
    EXPECT_EQ(g_bFlashlight, 0);
    EXPECT_EQ(g_bShowHead, 1);
}

TEST_F(Replay, YawTakesTheShortWayAcrossTheSeam) {
    const float twoPi = static_cast<float>(2 * Pi());
    struct Case {
        float from, to;
        long double middle;  // the yaw half way
        float storedFrom;  // the previous record's yaw after the turn
    };
    const Case cases[] = {
        {3.1f, -3.1f, -Pi(), static_cast<float>(3.1f - 2 * Pi())},
        {-3.1f, 3.1f, Pi(), static_cast<float>(-3.1f + 2 * Pi())},
        {3.0f, -0.1f, 1.45, 3.0f},  // less than half a turn apart: straight across 0
        {0.5f, 0.5f - twoPi + 0.25f, 0.625 - 2 * Pi(), static_cast<float>(0.5f - 2 * Pi())},
    };
    for (const Case& c : cases) {
        Restart();
        Run({Rec(100, 0, c.from), Rec(200, 0, c.to)}, 3);
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        EXPECT_NEAR(g_Yaw, c.middle, 1e-6);
        EXPECT_EQ(g_PrevMoveRec.yaw, c.storedFrom);
    }
}

TEST_F(Replay, InterpolatesInSinglePrecision) {
    Run({Rec(100, 0.1f), Rec(400, 0.7f)}, 4);  // clock 200: a third of the way
    const float t = 100.0f / 300.0f;
    EXPECT_EQ(g_CamPos.x, static_cast<double>(0.1f * (1 - t) + 0.7f * t));
}

TEST_F(Replay, MissingFilePausesWithABox) {
    g_uRecPlay = 2;
    Step(16);
    EXPECT_EQ(g_uRecPlay, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectBoxes({"Can't read the file 'PersonMovement.dat'"}));
    EXPECT_EQ(hl::Boxes()[0].icon, plat::BoxIcon::Error);
    EXPECT_EQ(g_KeysDown, (std::vector<uint32_t>{plat::key::Pause}));
}

TEST_F(Replay, ASecondReplayStartsAgainFromTheBeginning) {
    Run({Rec(100, 2), Rec(200, 6)}, 5);
    ExpectBoxes({"Play finished."});
    g_uRecPlay = 2;
    Step(50);
    EXPECT_EQ(g_CamPos.x, 2);
    EXPECT_EQ(g_RecPlayClock, 50);
    Step(100);
    EXPECT_EQ(g_CamPos.x, 4);
    for (int i = 0; i < 3; ++i) Step(50);
    ExpectBoxes({"Play finished.", "Play finished."});
}

TEST_F(Replay, PausedReplayResumesWhereItStood) {
    Run({Rec(100, 2), Rec(300, 6)}, 3);  // clock 150
    g_uRecPlay = 0;                       // Ctrl+P
    Step(50);
    g_uRecPlay = 2;
    Step(50);  // clock 200: half way
    EXPECT_EQ(g_CamPos.x, 4);
}

TEST_F(Recording, SwitchingModesClosesTheOtherFile) {
    // Record, stop, replay: the replay reads the new file from its start.
    g_uRecPlay = 1;
    g_CamPos.x = 1;
    Step(30);
    g_CamPos.x = 5;
    Step(101);
    g_uRecPlay = 0;
    g_uRecPlay = 2;
    g_CamPos.x = 99;
    Step(30);
    EXPECT_EQ(g_CamPos.x, 1);
    Step(101);
    EXPECT_EQ(g_CamPos.x, 5);
    // Replay stopped, then record: the recording's file exists, so nothing is written.
    const std::vector<uint8_t> recorded = ReadFile();
    g_uRecPlay = 1;
    Step(30);
    ExpectBoxes({kDeleteBox});
    EXPECT_EQ(g_uRecPlay, 0);
    EXPECT_EQ(ReadFile(), recorded);
    EXPECT_EQ(recorded.size(), 2 * kMovementRecSize);
}

TEST_F(Replay, StrangeFilesAreFatal) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> partial = Bytes({Rec(100, 1), Rec(200, 2)});
    partial.resize(partial.size() - 1);
    std::vector<uint8_t> lamp = Bytes({Rec(100, 1), Rec(200, 2)});
    lamp[kMovementRecSize + 36] = 2;
    const Case cases[] = {
        {"a partial last record", partial},
        {"time going backwards", Bytes({Rec(200, 1), Rec(150, 2)})},
        {"a flashlight byte above 1", lamp},
        {"a negative first time", Bytes({Rec(-5, 1)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.bytes);
        g_uRecPlay = 2;
        EXPECT_FATAL(for (int i = 0; i < 10; ++i) Step(50), "L1328 Strange file");
    }
}

}  // namespace
}  // namespace quvarin
