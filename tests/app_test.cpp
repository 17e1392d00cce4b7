// The qbx program as a user runs it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// status holds the program's exit code, or -1 when popen failed or the program did not end through
// exit (for example when a signal killed it); out holds everything the program wrote to standard
// output.
struct Result {
    int status;
    std::string out;
};

// Runs the program through the shell with the argument text pasted in unquoted, so callers quote
// values with spaces themselves. Standard error is discarded unless the arguments redirect it
// first. For example, "... 2>&1; true" becomes "qbx ... 2>&1; true 2>/dev/null": qbx's errors
// reach the pipe, and the reported status is that of true, which is 0.
Result qbx(const std::string& arguments) {
    // QBX_BIN names the directory that holds the binary; when it is unset, the current directory
    // is used.
    const char* bin = std::getenv("QBX_BIN");
    const std::string command = std::string(bin ? bin : ".") + "/qbx " + arguments + " 2>/dev/null";
    Result result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    // When the shell cannot be started, the result keeps status -1 and empty output.
    if (!pipe) return result;
    char buffer[4096];
    // Reads until end of file, so the call returns only after the program closes its standard
    // output.
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code, so it is decoded before it is compared.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

// Values are compared as whole ordered lists, so adding, removing or reordering a setting or tag
// breaks this test, as does a setting with an empty name.
TEST(QbxInfo, JsonShowsTheRecordAsThePluginLeftIt) {
    const Result result = qbx("info qbx2 --json");
    ASSERT_EQ(result.status, 0);
    const auto info = nlohmann::json::parse(result.out);
    EXPECT_EQ(info["plugin"], "qbx2");
    EXPECT_EQ(info["version"], "$Id: QBX2 2.0 2015/11/06 00:00:00 Vantorel$");
    EXPECT_EQ(info["tags"], nlohmann::json({0, 1, 3, 16, 13, 9, 11, 4, 5, 6, 7}));
    std::vector<int32_t> values;
    for (const auto& field : info["settings"]) values.push_back(field["value"].get<int32_t>());
    EXPECT_EQ(values, (std::vector<int32_t>{0, 0, 0, 0, 2, 90, 8, 0, 0x7A8080FF, 2, 50, 0, 0, 10}));
    ASSERT_EQ(info["entries"].size(), 4u);
    EXPECT_EQ(info["entries"][0]["kind"], 4);
    EXPECT_EQ(info["entries"][0]["label"], 110);
    EXPECT_EQ(info["entries"][2]["kind"], 2);
    EXPECT_EQ(info["entries"][2]["value"], 50);
    for (const auto& field : info["settings"]) EXPECT_FALSE(field["name"].get<std::string>().empty());
}

// Without a plugin name, --all lists every plugin. Indexes 6 and 8 hold qbx7 and qbx9, which fits
// a list in plugin-number order.
TEST(QbxInfo, AllListsEverySeventeen) {
    const Result result = qbx("info --all --json");
    ASSERT_EQ(result.status, 0);
    const auto list = nlohmann::json::parse(result.out);
    ASSERT_EQ(list.size(), 17u);
    EXPECT_EQ(list[8]["plugin"], "qbx9");
    EXPECT_EQ(list[8]["settings"].size(), 17u);
    // This is qbx2's tag list without the 9.
    EXPECT_EQ(list[6]["tags"], nlohmann::json({0, 1, 3, 16, 13, 11, 4, 5, 6, 7}));  // qbx7: no record
}

TEST(QbxInfo, TextNamesTheSettings) {
    const Result result = qbx("info qbx9");
    ASSERT_EQ(result.status, 0);
    for (const char* word : {"$Id: QBX9 2.0 2015/11/09 00:00:00 Vantorel$", "pitch-speed", "light-colour"})
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
}

// Both an unknown plugin name and a missing name must give exit status 1.
TEST(QbxInfo, UnknownPluginFailsWithStatusOne) {
    EXPECT_EQ(qbx("info qbx99").status, 1);
    EXPECT_EQ(qbx("info").status, 1);
}

// The refused path is base + "/" + (250 - base.size()) characters, so it is always 251 characters
// long, whatever the pid. Refusal must happen before anything is written: there is no output and
// the path does not exist.
TEST(QbxInstall, ARootTooLongForThePluginsIsRefusedAndNothingIsMade) {
    const std::string base = "/tmp/qbx-install-" + std::to_string(::getpid());
    const std::string tooLong = base + "/" + std::string(250 - base.size(), 'v');
    const Result refused = qbx("install --vlhome " + tooLong);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "") << "no folder is reported as made";
    // test -e exits non-zero when the path is absent.
    EXPECT_NE(std::system(("test -e " + tooLong).c_str()), 0) << "nothing was written";

    // A short root succeeds and prints each folder it makes on a line of its own; qbx17's folder
    // must be among them.
    const Result made = qbx("install --vlhome " + base + "/ok");
    EXPECT_EQ(made.status, 0);
    EXPECT_NE(made.out.find(base + "/ok/programs/qbx/qbx17\n"), std::string::npos);
    EXPECT_EQ(std::system(("test -d " + base + "/ok/programs/qbx/qbx17").c_str()), 0);
    std::system(("rm -rf " + base).c_str());
}

// The pack is damaged in three ways: one file deleted, one lengthened by a byte, one replaced by a
// named pipe. The expected text fixes both the wording and the order of the report lines.
TEST(QbxInstall, CheckNamesWhatIsMissingOrDifferent) {
    const std::string root = "/tmp/qbx-check-" + std::to_string(::getpid());
    ASSERT_EQ(qbx("install --vlhome " + root).status, 0);
    const Result whole = qbx("install --check --vlhome " + root);
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.out, "the data pack below " + root + " is whole\n");

    const std::string objects = root + "/programs/qbx/objects/";
    std::system(("rm " + objects + "box_standard.lwo.clw").c_str());
    std::system(("printf x >> " + objects + "box_standardthin.lwo.clw").c_str());
    // A pipe in a file's place is named, not read (that would wait for ever).
    std::system(("rm " + objects + "box_standardthick.lwo.clw && mkfifo " + objects + "box_standardthick.lwo.clw").c_str());
    const Result damaged = qbx("install --check --vlhome " + root);
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out, "missing: " + objects + "box_standard.lwo.clw\nnot a plain file: " + objects +
                               "box_standardthick.lwo.clw\ndifferent: " + objects + "box_standardthin.lwo.clw\n");
    std::system(("rm -rf " + root).c_str());
}

// Settings 0 and 2 of qbx1 offer 25 named choices whose value equals their index, while setting 1
// has no choices key at all.
TEST(QbxInfo, SceneChoicesAreListedByName) {
    const Result result = qbx("info qbx1 --json");
    ASSERT_EQ(result.status, 0);
    const auto info = nlohmann::json::parse(result.out);
    for (int index : {0, 2}) {
        const auto& choices = info["settings"][index]["choices"];
        ASSERT_EQ(choices.size(), 25u) << index;
        EXPECT_EQ(choices[0]["name"], "Random");
        EXPECT_EQ(choices[11]["name"], "Turn on the left edge");
        EXPECT_EQ(choices[24]["value"], 24);
        EXPECT_EQ(choices[24]["name"], "Swoop");
    }
    EXPECT_FALSE(info["settings"][1].contains("choices"));
    // The output is parsed without a status check; if qbx10 fails, parse throws and the test
    // fails.
    const auto flips = nlohmann::json::parse(qbx("info qbx10 --json").out)["settings"][0]["choices"];
    EXPECT_EQ(flips.size(), 11u);
    const Result text = qbx("info qbx2");
    EXPECT_NE(text.out.find("in-scene, out-scene: by number or name"), std::string::npos);
    EXPECT_NE(text.out.find("Cascade with a bounce"), std::string::npos);
}

// These runs rely on names being matched without regard to case ("swoop", "random") and on plain
// numbers being accepted. A name outside an effect's own list gives status 1.
TEST(QbxRender, ScenesAreChosenByNumberOrName) {
    const std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qbx-app-test-" +
                            std::to_string(::getpid());
    // The single quotes keep the backslashes for qbx itself, and %03d numbers the frames that are
    // written.
    const std::string common = " --background bars --size 64x48 --duration 0.04 --title 'A\\n---\\nB' -o " + out + "-%03d.png";
    EXPECT_EQ(qbx("render qbx2 --set in-scene=swoop --set 'out-scene=Venetian blinds' --set in-mirror=1" + common).status, 0);
    EXPECT_EQ(qbx("render qbx2 --set in-scene=random --set out-scene=11" + common).status, 0);
    EXPECT_EQ(qbx("render qbx10 --set 'scene=Fold in two'" + common).status, 0);
    EXPECT_EQ(qbx("render qbx2 --set in-scene=Sweep" + common).status, 1);
    EXPECT_EQ(qbx("render qbx10 --set scene=Swoop" + common).status, 1) << "the flips have no page scenes";
    std::system(("rm -f " + out + "-*.png").c_str());
}

TEST(QbxRender, AFailedStepIsPutIntoWordsWithTheFileItReads) {
    const std::string root = "/tmp/qbx-words-" + std::to_string(::getpid());
    ASSERT_EQ(qbx("install --vlhome " + root).status, 0);
    // Two files gone: each effect names the one its failed step reads.
    const std::string box = root + "/programs/qbx/objects/box_standard.lwo.clw";
    const std::string ball = root + "/programs/qbx/objects/ball1uvv2.lwo.clw";
    std::system(("rm " + box + " " + ball).c_str());
    const char* before = std::getenv("VLHOME");
    const std::string kept = before ? before : "";
    // popen's child inherits this environment, so qbx reads the damaged root. The old value, or
    // its absence, is restored at the end.
    setenv("VLHOME", root.c_str(), 1);
    struct Case {
        const char* effect;
        const char* words;
        std::string file, notFile;
    };
    const Case cases[] = {
        {"qbx9", "line=1036 source=src\\QBX9 code=0x0BD30000: the box could not be loaded", box, ball},
        {"qbx12", "line=916 source=src\\QBX12 code=0x0BD60000: the box could not be loaded", box, ball},
        {"qbx6", "line=830 source=src\\QBX6 code=0x0BCC0000: the ball could not be loaded", ball, box},
    };
    for (const Case& c : cases) {
        const Result result = qbx(std::string("render ") + c.effect + " --background bars --size 64x48 --duration 0.04 " +
                                  "--title Hi -o " + root + "/out.mp4 2>&1; true");
        EXPECT_NE(result.out.find(c.words), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("a data file is missing: " + c.file), std::string::npos) << result.out;
        // The message must name only the file that the failing step reads, not the other missing
        // file.
        EXPECT_EQ(result.out.find(c.notFile), std::string::npos) << result.out;
    }
    if (before) setenv("VLHOME", kept.c_str(), 1);
    else unsetenv("VLHOME");
    std::system(("rm -rf " + root).c_str());
}
