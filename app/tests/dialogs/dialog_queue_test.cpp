/*
 * Tests the dialog queue. ask and notice open a hidden, always-on-top window per question,
 * labelled dialog-N from the shared NEXT_DIALOG counter, and keep the question in
 * states.dialogs.pending until it is answered. The page reads the question with dialog_spec,
 * reports its height with dialog_shown and answers with dialog_answer. Closing, a lost page, or a
 * failed create or watch answers no.
 */
#include "dialogs/dialog_queue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "../shell_fixture.hpp"
#include "runtime.hpp"

namespace pilloscope {
namespace {

using platform::Json;

// Dialog commands run as tasks on threads of their own, as they do in the program.
class DialogQueue : public test_support::ShellFixture {
protected:
    // Using the system spawn makes the tasks real threads, which is why collected and pending read
    // under locks.
    DialogQueue() { app.runtime.spawn = system_runtime().spawn; }

    // Asks a two-button question whose answers are collected in `answers`.
    std::string ask_collecting() {
        // The label is read from the counter before ask, so it is the one ask takes while no other
        // thread asks meanwhile.
        std::string label = dialog_label(NEXT_DIALOG.load());
        ask(app, {"Title", "Message", "Yes", "No", false}, [this](bool ok) {
            std::lock_guard lock(answers_mutex);
            answers.push_back(ok);
        });
        return label;
    }

    std::vector<bool> collected() {
        std::lock_guard lock(answers_mutex);
        return answers;
    }

    std::size_t pending() {
        // Takes states.dialogs.mutex before reading pending, since answers may change it from
        // other threads.
        std::lock_guard lock(states.dialogs.mutex);
        return states.dialogs.value.pending.size();
    }

    std::mutex answers_mutex;
    std::vector<bool> answers;
};

TEST_F(DialogQueue, LabelsStayDistinctAndConsecutiveWhenEightThreadsAskAtOnce) {
    const std::uint32_t first = NEXT_DIALOG.load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 10; ++i) {
                notice(app, "Title", "Message", NoticeKind::info);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> labels;
    for (const auto& [label, dialog] : states.dialogs.value.pending) {
        labels.insert(label);
    }
    // 8 threads asking 10 times each give 80 notices; 80 distinct labels prove none repeated, and
    // the loop from first proves no number was skipped.
    ASSERT_EQ(labels.size(), 80u);
    for (std::uint32_t n = first; n < first + 80; ++n) {
        EXPECT_TRUE(labels.contains(dialog_label(n))) << n;
        EXPECT_TRUE(fake.window(dialog_label(n))) << n;
    }
}

TEST_F(DialogQueue, TheWindowIsHiddenAlwaysOnTopAndShowsTheDialogPage) {
    std::string label = ask_collecting();
    // After ask the counter is one past the label's number, so the label is dialog- followed by
    // that value minus one.
    EXPECT_EQ(label, "dialog-" + std::to_string(NEXT_DIALOG.load() - 1));
    auto window = fake.window(label);
    ASSERT_TRUE(window);
    const auto& o = window->options;
    EXPECT_EQ(o.page, "dialog.html");
    EXPECT_EQ(o.title, "Title");
    EXPECT_EQ(std::pair(o.width, o.height), std::pair(400.0, 200.0));
    // The window starts hidden; only dialog_shown makes it visible.
    EXPECT_FALSE(window->visible);
    EXPECT_TRUE(o.always_on_top && o.centered && o.title_hidden && o.decorations);
    EXPECT_FALSE(o.resizable || o.minimizable || o.maximizable);
}

TEST_F(DialogQueue, TheAnswerRunsOnceWithTheFirstAnswer) {
    struct Case {
        const char* name;
        std::vector<std::optional<bool>> steps; // an answer from the page, or nothing: close
        bool expected;
    };
    // Whatever follows the first answer or close is ignored: answer then close gives that answer,
    // two answers give the first, and close once or twice gives a single no.
    const Case cases[] = {
        {"answer then close", {true, std::nullopt}, true},
        {"two answers", {false, true}, false},
        {"close only", {std::nullopt}, false},
        {"close twice", {std::nullopt, std::nullopt}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        std::string label = ask_collecting();
        for (const auto& step : c.steps) {
            if (step) {
                // Every answer replies null, whether or not it is the first.
                EXPECT_EQ(fake.invoke(label, "dialog_answer", {{"ok", *step}}), Json(nullptr));
            } else {
                (void)fake.close(label);
            }
        }
        EXPECT_EQ(collected(), std::vector<bool>{c.expected});
        EXPECT_FALSE(fake.window(label)) << "the window is closed";
        EXPECT_EQ(pending(), 0u);
    }
}

TEST_F(DialogQueue, AWindowThatCannotBeBuiltAnswersNoBeforeAskReturns) {
    // With create_window failing, ask must answer no itself and leave nothing pending.
    fake.fail("create_window", "no display");
    std::string label = ask_collecting();
    EXPECT_EQ(collected(), std::vector<bool>{false});
    EXPECT_EQ(pending(), 0u);
    EXPECT_FALSE(fake.window(label));
}

TEST_F(DialogQueue, AWindowGoneBeforeItIsWatchedAnswersNo) {
    // A failed destruction watch is treated as a window already gone.
    fake.fail("on_destroyed", "gone");
    ask_collecting();
    EXPECT_EQ(collected(), std::vector<bool>{false});
    EXPECT_EQ(pending(), 0u);
}

TEST_F(DialogQueue, AnAnswerThatOpensANoticeDoesNotDeadlock) {
    std::string second;
    std::string label = dialog_label(NEXT_DIALOG.load());
    // The callback opens a notice from inside the answer; the invoke returning and the second
    // spec's title reading Second show that the queue accepts it.
    ask(app, {"First", "Message", "OK", std::nullopt, false}, [this, &second](bool) {
        second = dialog_label(NEXT_DIALOG.load());
        notice(app, "Second", "From inside an answer", NoticeKind::error);
    });
    EXPECT_EQ(fake.invoke(label, "dialog_answer", {{"ok", true}}), Json(nullptr));
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(fake.window(second));
    EXPECT_EQ(fake.invoke(second, "dialog_spec")->value("title", ""), "Second");
}

TEST_F(DialogQueue, DialogSpecRepliesTheCallersQuestionAsCompactJsonOrNull) {
    std::string label = dialog_label(NEXT_DIALOG.load());
    notice(app, "Couldn't check for updates", "line one\nline \"two\"", NoticeKind::error);
    auto spec = fake.invoke(label, "dialog_spec");
    ASSERT_TRUE(spec);
    // The spec is compact JSON with escapes kept; a notice has ok set to OK, a null cancel and
    // error true.
    EXPECT_EQ(spec->dump(), R"({"title":"Couldn't check for updates","message":)"
                            R"("line one\nline \"two\"","ok":"OK","cancel":null,"error":true})");
    EXPECT_EQ(fake.invoke(label, "dialog_spec"), spec) << "asking again leaves the question";

    EXPECT_EQ(dialog_spec_json({"T", "M", "Install", "Not Now", false}).dump(),
              R"({"title":"T","message":"M","ok":"Install","cancel":"Not Now","error":false})");
    // A window with no pending question, here main, gets null.
    EXPECT_EQ(fake.invoke("main", "dialog_spec"), Json(nullptr));

    EXPECT_EQ(fake.invoke(label, "dialog_answer", {{"ok", false}}), Json(nullptr));
    // Once answered, the question is gone and dialog_spec gives null.
    EXPECT_EQ(fake.invoke(label, "dialog_spec"), Json(nullptr)) << "answered";
}

TEST_F(DialogQueue, DialogShownSizesCentresShowsAndFocusesInThatOrder) {
    std::string label = ask_collecting();
    fake.clear_calls();
    EXPECT_EQ(fake.invoke(label, "dialog_shown", {{"height", 231.5}}), Json(nullptr));
    auto window = fake.window(label);
    ASSERT_TRUE(window);
    // The width stays 400 and only the height comes from the page, so 231.5 gives 400x231.5.
    EXPECT_EQ(window->inner_size, std::pair(400.0, 231.5));
    EXPECT_TRUE(window->centered && window->visible && window->focused);
    std::vector<std::string> order;
    // Only the four steps of interest are kept from the call log, so other calls between them do
    // not break the order check.
    for (const auto& call : fake.calls()) {
        for (std::string_view op : {"set_inner_size", "center", "show", "focus"}) {
            if (call.starts_with(op)) {
                order.push_back(call);
            }
        }
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"set_inner_size " + label + " 400x231.5", "center " + label,
                                        "show " + label, "focus " + label}));
    EXPECT_TRUE(collected().empty()) << "showing is no answer";
}

TEST_F(DialogQueue, DialogShownNeedsNoThreadOfItsOwn) {
    std::string label = ask_collecting();
    // A spawn that always fails shows that dialog_shown does its work on the invoking thread.
    app.runtime.spawn = [](std::string_view,
                           std::function<void()>) -> std::expected<void, std::string> {
        return std::unexpected("no threads left");
    };
    EXPECT_EQ(fake.invoke(label, "dialog_shown", {{"height", 120}}), Json(nullptr));
    auto window = fake.window(label);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->visible && window->focused);
    EXPECT_EQ(pending(), 1u) << "the question waits for the user, now in sight";
}

TEST_F(DialogQueue, APageThatIsLostAnswersNoAndClosesItsWindow) {
    std::string label = ask_collecting();
    fake.lose_page(label);
    EXPECT_EQ(collected(), std::vector<bool>{false});
    EXPECT_EQ(pending(), 0u);
    EXPECT_FALSE(fake.window(label));

    // Watching for it is part of asking: a window that cannot be watched is not waited on.
    fake.fail("on_page_lost", "gone");
    label = ask_collecting();
    EXPECT_EQ(collected(), (std::vector<bool>{false, false}));
    EXPECT_EQ(pending(), 0u);
    EXPECT_FALSE(fake.window(label));
}

TEST_F(DialogQueue, FailedWindowStepsAreIgnoredAndMistypedArgumentsRunNothing) {
    std::string label = ask_collecting();
    // A failed centring step still leaves the window shown and the answer null.
    fake.fail("center", "no display");
    EXPECT_EQ(fake.invoke(label, "dialog_shown", {{"height", 120}}), Json(nullptr));
    EXPECT_TRUE(fake.window(label)->visible);

    // A string height, an integer ok or a missing ok are rejected; none of them answers or closes
    // the dialog.
    EXPECT_FALSE(fake.invoke(label, "dialog_shown", {{"height", "120"}}));
    EXPECT_FALSE(fake.invoke(label, "dialog_answer", {{"ok", 1}}));
    EXPECT_FALSE(fake.invoke(label, "dialog_answer"));
    EXPECT_TRUE(collected().empty());
    EXPECT_TRUE(fake.window(label));
}

} // namespace
} // namespace pilloscope
