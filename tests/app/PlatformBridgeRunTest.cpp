/*
 * Checks the way from a script's SDK call to the native side and back, by running qov with a JSON
 * file that scripts the native answers. Run writes the package and that file, and the file's
 * "@replies" and "@fail" entries decide what each named native method sends back or how it fails.
 * The scripts print a marked line from each handler, and the tests compare those lines, the echoed
 * native calls and the reported errors in stdout.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/PackageBuilder.h"
#include "tests/support/QovProcess.h"
#include "tests/support/TempDir.h"

namespace qov::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns the matching lines in their order, without line breaks. A last line with no break still
// counts, and a final break adds no empty line: "a1\nb\na2" with prefix "a" gives "a1" and "a2".
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
        // Must leave here, because npos + 1 wraps to 0 and the scan would start over without end.
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return lines;
}

// The scripts register answer handlers, the native side (scripted in the --native file)
// answers after the calls, and the bridge routes each answer by its opCode.
class PlatformBridgeRunTest : public ::testing::Test {
protected:
    // The native file lies in data_ itself while the run gets the subfolder "d" as its data
    // folder, so the test's input stays apart from what the run stores.
    ProcessResult Run(const std::string& mainLua, const std::string& native, int frames = 6) {
        PackageBuilder(package_).Minimal().MainLua(mainLua);
        std::string nativeFile = data_.Write("native.json", native);
        return RunQov({"run", "--package", package_.path(), "--data", data_.At("d"), "--frames",
                       std::to_string(frames), "--native", nativeFile});
    }

    TempDir package_{"qov-package"};
    TempDir data_{"qov-data"};
};

TEST_F(PlatformBridgeRunTest, ScriptedAnswersReachTheirHandlersByOpCode) {
    ProcessResult r = Run(R"(
        function main()
            local sdk = QOVSDK.Instance
            sdk:AddSdkCallBack(function(json) print("answer all " .. json) end)
            sdk:AddSdkCallback(-1, function(json) print("answer without opCode " .. json) end)
            sdk:AddSdkCallback(30, function(json)
                print("answer once " .. json)
                sdk:RemoveSdkCallback(30)
            end)
            sdk:GetPingRes2(20, "host", true, function(json) print("answer ping " .. json) end)
            sdk:UpLoadGameLogFile2(21, "p1", "/logs/a.log",
                                   function(json) print("answer log " .. json) end)
            sdk:Login("gpg")
            print("main done")
        end
    )",
                          R"({"@replies": {
        "getPingRes2": [{"object": "QOVSDK", "method": "BeCallFunc2",
                         "message": {"opCode": 20, "ms": 35}}],
        "upLoadGameLogFile2": [
            {"object": "QOVSDK", "method": "BeCallFunc2", "message": {"opCode": 21, "ok": true}},
            {"object": "QOVSDK", "method": "BeCallFunc2", "message": "{\"opCode\": \"21\"}"},
            {"object": "QOVSDK", "method": "BeCallFunc2", "message": "[21]"},
            {"object": "QOVSDK", "method": "BeCallFunc2", "message": {"opCode": 30}},
            {"object": "QOVSDK", "method": "BeCallFunc2", "message": {"opCode": 30}},
            {"object": "QOVSDK", "method": "BeCallFunc2", "message": {"opCode": 99}},
            {"object": "QOVSDK", "method": "BeCallFunc2", "message": {"res": 1}},
            {"object": "QOVSDK", "method": "Reset", "message": ""}],
        "callSdk": [{"object": "QOVSDK", "method": "BeCallFunc", "firstArg": "gpgLogin",
                     "message": {"opCode": 1, "tp": "gpg"}}]
    }})");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The echo shows the arguments without the opCode 20 and without the callback, which the
    // script also passed.
    EXPECT_THAT(r.out, HasSubstr("native: getPingRes2(\"host\", true)"));
    EXPECT_THAT(r.out, HasSubstr("native: upLoadGameLogFile2(\"p1\", \"/logs/a.log\")"));
    // ElementsAre demands exactly these lines in this order, so it also proves what stays silent.
    // The second answer with opCode 30 finds its handler removed by the first, and 99 has none.
    // The answer without an opCode goes to the handler registered under -1. The last one arrives
    // through BeCallFunc instead of BeCallFunc2 and reaches the handler added by AddSdkCallBack,
    // which differs from AddSdkCallback by one capital letter.
    EXPECT_THAT(
        LinesStartingWith(r.out, "answer "),
        ElementsAre(R"(answer ping {"opCode":20,"ms":35})", R"(answer log {"opCode":21,"ok":true})",
                    R"(answer once {"opCode":30})", R"(answer without opCode {"res":1})",
                    R"(answer all {"opCode":1,"tp":"gpg"})"))
        << r.out;
    // The main script finished before any answer came.
    EXPECT_LT(r.out.find("main done"), r.out.find("answer ping"));
    // The second log answer carries its opCode as the string "21", which is refused and not
    // converted, so the handler for 21 runs just once.
    EXPECT_THAT(r.out, HasSubstr("opCode \"21\" is not an integer in range"));
    EXPECT_THAT(r.out, HasSubstr("the answer is not a JSON object"));
    EXPECT_THAT(r.out, HasSubstr("no receiver Reset"));
}

TEST_F(PlatformBridgeRunTest, AFailingNativeMethodIsAScriptErrorAndTheScriptGoesOn) {
    ProcessResult r = Run(R"(
        function main()
            local sdk = QOVSDK.Instance
            local id = sdk:GetDeviceID()
            print("after the failing call " .. tostring(id))
            sdk:TpBind("fb")
            print("after the working call")
        end
    )",
                          R"({"@fail": {"getDeviceID": "NoSuchMethodError"}})", 3);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out,
                HasSubstr("LUA ERROR: main:4: native call getDeviceID failed: NoSuchMethodError"));
    EXPECT_THAT(r.out, HasSubstr("after the failing call nil"));
    EXPECT_THAT(r.out, HasSubstr("native: tpBind(\"fb\")\nafter the working call"));
}

}  // namespace
}  // namespace qov::test
