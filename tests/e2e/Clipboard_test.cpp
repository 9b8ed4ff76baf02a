// The clipboard end to end through the built driver: secrets planted on the simulated
// desktop's clipboard, or written concealed, appear in no answer line, no standard error and
// no event-log line.
#include "support/DriverProcess.h"

#include <gtest/gtest.h>

namespace dorvex::testing {
namespace {

const std::string planted = "correct horse battery staple";
const std::string hinted = "kde-wallet-pw-0417";
const std::string written = "typed-by-the-agent-s3cr3t";

Json clipboardScenario(Json clipboard) {
    return Json{{"displays",
                 {{{"id", 1},
                   {"bounds", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}}},
                   {"main", true}}}},
                {"clipboard", std::move(clipboard)}};
}

TEST(ClipboardEndToEnd, SecretsAppearInNoLineAndNoLog) {
    DriverProcess driver(
        onDesktop(clipboardScenario({{"text", planted}, {"concealed", true}}).dump()));
    std::vector<Json> answers;
    const auto run = [&](Json action) {
        answers.push_back(driver.execute(std::move(action)));
        return answers.back();
    };
    const Json read = {{"actionType", "desktop_read_clipboard"}};

    Json answer = run(read);
    EXPECT_EQ(answer["result"]["concealed"], true) << answer.dump();
    EXPECT_EQ(answer["result"]["text"], nullptr);

    // Another app copies a password with KDE's hint.
    driver.setScenario(
        clipboardScenario({{"items",
                            {{{"type", "UTF8_STRING"}, {"text", hinted}},
                             {{"type", "x-kde-passwordManagerHint"}, {"text", "secret"}}}}})
            .dump());
    answer = run(read);
    EXPECT_EQ(answer["result"]["marker"], "x-kde-passwordManagerHint") << answer.dump();

    answer =
        run({{"actionType", "desktop_write_clipboard"}, {"text", written}, {"concealed", true}});
    EXPECT_EQ(answer["result"]["length"], written.size()) << answer.dump();
    answer = run(read);
    EXPECT_EQ(answer["result"]["concealed"], true) << answer.dump();

    // Plain text is read back, and logged.
    answer = run({{"actionType", "desktop_write_clipboard"}, {"text", "Meet at 10:30"}});
    answer = run(read);
    EXPECT_EQ(answer["result"]["text"], "Meet at 10:30") << answer.dump();

    driver.closeInput();
    EXPECT_EQ(driver.waitExit(), 0);
    EXPECT_EQ(driver.standardError(), "");
    const std::vector<Json> log = driver.eventLog();
    bool plainWriteLogged = false;
    for (const std::string& secret : {planted, hinted, written}) {
        for (const Json& line : answers)
            EXPECT_EQ(line.dump().find(secret), std::string::npos) << line.dump();
        for (const Json& line : log)
            EXPECT_EQ(line.dump().find(secret), std::string::npos) << line.dump();
    }
    for (const Json& line : log) {
        if (line.value("event", "") != "clipboardWrite") continue;
        if (line.value("text", "") == "Meet at 10:30") plainWriteLogged = true;
        if (line.contains("concealed")) {
            EXPECT_EQ(line["bytes"], written.size()) << "a concealed write logs its length";
            EXPECT_FALSE(line.contains("text"));
        }
    }
    EXPECT_TRUE(plainWriteLogged);
}

} // namespace
} // namespace dorvex::testing
