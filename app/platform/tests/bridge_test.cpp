/*
 * Tests the command bridge in two ways: through a FakePlatform fixture that invokes commands as a
 * page in a named window would, and directly through route_bridge_message, parse_bridge_message
 * and once. The fixture's PageSetup carries the app name and version that the built-in plugin:app
 * commands answer with, and a may_call grant that gates the built-ins by window label. Its program
 * handler answers only "echo", and does so from another thread. The tests cover grants by window,
 * handler dispatch, window close, the observer's paired command and answer lines, message parsing
 * limits, and single replies.
 */
#include <pilloscope/platform/bridge.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <pilloscope/platform/fake_platform.hpp>

namespace pilloscope::platform {
namespace {

class Bridge : public ::testing::Test {
protected:
    Bridge() {
        PageSetup setup;
        setup.app_name = "Pilloscope";
        setup.app_version = "0.1.5";
        // The grant allows only the window labelled "main", and refuses any command with the
        // updater prefix even there; for example ("plugin:updater|check", "main") gives false, and
        // ("plugin:app|version", "other") gives false.
        setup.may_call = [](std::string_view command, std::string_view window) {
            return window == "main" && !command.starts_with("plugin:updater|");
        };
        fake.set_page_setup(setup);
        // Returning false for every name but "echo" makes the bridge answer "command … not found",
        // as the get_nothing check below expects; each echo is recorded as the window label, a
        // space and the compact dump of its args.
        fake.set_command_handler([this](const CommandCall& call, const Reply& reply) {
            if (call.name != "echo") {
                return false;
            }
            calls.push_back(call.window + " " + call.args.dump());
            // Answered later from another thread, as asynchronous commands are.
            std::thread([reply, args = call.args] { reply(args); }).detach();
            return true;
        });
        FakeWindow window;
        fake.put_window("main", window);
    }
    FakePlatform fake;
    std::vector<std::string> calls;
};

TEST_F(Bridge, BuiltInsAreCheckedAgainstTheGrantsByWindowLabel) {
    struct Case {
        const char* window;
        const char* cmd;
        CommandResult answer;
    };
    // The third column is the whole expected answer: a Json value for a granted built-in, or the
    // exact error text. A built-in the grant allows but the bridge does not know gives "not found"
    // rather than "not allowed".
    const Case cases[] = {
        {"main", "plugin:app|name", Json("Pilloscope")},
        {"main", "plugin:app|version", Json("0.1.5")},
        {"main", "plugin:event|listen", Json(nullptr)},
        {"other", "plugin:app|version",
         std::unexpected("plugin:app|version not allowed on window other")},
        {"main", "plugin:updater|check",
         std::unexpected("plugin:updater|check not allowed on window main")},
        {"main", "plugin:app|unheard_of",
         std::unexpected("command plugin:app|unheard_of not found")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.cmd);
        EXPECT_EQ(fake.invoke(c.window, c.cmd), c.answer);
    }
}

TEST_F(Bridge, ProgramCommandsReachTheHandlerWithTheCallingWindow) {
    // "dialog-3" fails the fixture's grant, yet the echo still reaches the handler, so program
    // commands are not gated by may_call here. The value's quote and line break come back escaped
    // in the dump, while the é stays as it was.
    auto answer = fake.invoke("dialog-3", "echo", {{"x", "é\"\n"}, {"n", 2.5}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["x"], "é\"\n");
    EXPECT_EQ(calls, std::vector<std::string>{"dialog-3 {\"x\":\"é\\\"\\n\",\"n\":2.5}"});
    EXPECT_EQ(fake.invoke("main", "get_nothing"),
              CommandResult(std::unexpected("command get_nothing not found")));
}

TEST_F(Bridge, WindowCloseClosesOnlyTheCallingWindow) {
    bool destroyed = false;
    ASSERT_TRUE(fake.on_destroyed("main", [&] { destroyed = true; }));
    EXPECT_EQ(fake.invoke("main", "plugin:window|close"), CommandResult(Json(nullptr)));
    EXPECT_FALSE(fake.has_window("main"));
    EXPECT_TRUE(destroyed);
}

// The observer gets a "command" line with the incoming args, then an "answer" line for the same
// name and window. A refused or unknown call shows as an object with an "error" key.
TEST(BridgeObserver, SeesEveryCallAndItsAnswerBuiltInOrNot) {
    std::vector<std::string> seen;
    PageSetup setup;
    setup.app_version = "0.2.0";
    setup.may_call = [](std::string_view, std::string_view window) { return window == "about"; };
    setup.observe = [&](std::string_view kind, std::string_view name, std::string_view window,
                        const Json& data) {
        seen.push_back(fmt::format("{} {} {} {}", kind, name, window, data.dump()));
    };
    const CommandHandler handler = [](const CommandCall& call, const Reply& reply) {
        if (call.name != "get_status") {
            return false;
        }
        reply(Json("handled"));
        return true;
    };
    std::vector<CommandResult> answers;
    const Reply reply = [&](CommandResult result) { answers.push_back(std::move(result)); };
    route_bridge_message({"plugin:app|version", Json::object(), "about"}, reply, setup, handler,
                         {});
    // Window "main" fails this setup's grant, which allows only "about", so the built-in is
    // refused even though the handler is never asked.
    route_bridge_message({"plugin:app|version", {{"x", 1}}, "main"}, reply, setup, handler, {});
    route_bridge_message({"get_status", {{"y", 2}}, "about"}, reply, setup, handler, {});
    // An unknown program name on a window the grant refuses still reads "not found", not "not
    // allowed".
    route_bridge_message({"nothing", Json::object(), "main"}, reply, setup, handler, {});
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "command plugin:app|version about {}",
                        R"(answer plugin:app|version about "0.2.0")",
                        R"(command plugin:app|version main {"x":1})",
                        R"(answer plugin:app|version main {"error":"plugin:app|version not )"
                        R"(allowed on window main"})",
                        R"(command get_status about {"y":2})",
                        R"(answer get_status about "handled")",
                        "command nothing main {}",
                        R"(answer nothing main {"error":"command nothing not found"})",
                    }));
    // Entries 1 and 3 are errors, so only the two answers that succeeded are checked by value.
    ASSERT_EQ(answers.size(), 4u) << "each call answered once, observed or not";
    EXPECT_EQ(answers[0], CommandResult(Json("0.2.0")));
    EXPECT_EQ(answers[2], CommandResult(Json("handled")));
}

// Args that are not an object, like [1,2], become an empty object instead of a failure. The bad
// inputs are: empty text, a cut-off object, an array, a bare string, a number as cmd, no cmd at
// all, and a cmd that is not valid UTF-8.
TEST(BridgeMessage, ParsesOnlyObjectsWithATextCommand) {
    auto ok = parse_bridge_message(R"({"cmd":"set_hits","args":{"rects":[]}})", "main");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->cmd, "set_hits");
    EXPECT_EQ(ok->window, "main");
    EXPECT_TRUE(ok->args.contains("rects"));
    auto no_args = parse_bridge_message(R"({"cmd":"get_status","args":[1,2]})", "main");
    ASSERT_TRUE(no_args);
    EXPECT_EQ(no_args->args, Json::object());
    for (const char* bad :
         {"", "{", "[]", "\"cmd\"", R"({"cmd":5})", R"({"args":{}})", "{\"cmd\":\"\xff\"}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_bridge_message(bad, "main"));
    }
}

// The keys after the nested array show that a depth of 100 is read to the end; 200 000 brackets
// are refused rather than walked.
TEST(BridgeMessage, NestingTooDeepToWalkIsRefused) {
    const auto message = [](std::size_t depth) {
        return R"({"cmd":"set_hits","args":{"rects":)" + std::string(depth, '[') +
               std::string(depth, ']') + R"(},"more":1,"keys":2,"after":3})";
    };
    auto shallow = parse_bridge_message(message(100), "main");
    ASSERT_TRUE(shallow);
    EXPECT_TRUE(shallow->args["rects"].is_array());
    EXPECT_FALSE(parse_bridge_message(message(200'000), "main"));
}

// once keeps only the first call, so a late error after an answer is dropped.
TEST(BridgeReply, OnlyTheFirstAnswerCounts) {
    int answers = 0;
    Reply reply = once([&](CommandResult) { ++answers; });
    reply(Json(1));
    reply(std::unexpected("late"));
    EXPECT_EQ(answers, 1);
}

} // namespace
} // namespace pilloscope::platform
