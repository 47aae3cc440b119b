// A binding started on the UI thread gets its callbacks through the window
// layer's loop, as the browser's do, and the loop stays free meanwhile.
#include <gtest/gtest.h>
#include <kernel/thread.h>
#include <kernel/thread_task.h>
#include <ui/automation.h>
#include <ui/mode.h>

#include <string>

#include "test_client.h"
#include "test_http_server.h"

using testsupport::TestHttpReply;
using testsupport::TestHttpServer;
using urlmontest::TestClient;

namespace {

TEST(UrlmonUiThread, CallbacksComeThroughTheLoopOfTheUiThread) {
    ui::SetMode(ui::Mode::Headless);
    TestHttpServer server;
    // A body of several read steps, so that the loop runs between them.
    std::string big(3 * 1024 * 1024, 'b');
    server.Respond(TestHttpReply::Plain(big));
    TestClient client;
    int ticks = 0;
    // The loop must be running (and this thread its UI thread) before the
    // binding starts, as in the program.
    ui::automation::PumpFor(std::chrono::milliseconds(1));
    ASSERT_TRUE(ui::IsUiThread());
    ASSERT_TRUE(HasThreadTaskPoster(GetCurrentThreadId()));
    ASSERT_EQ(client.Start(server.Url("/big")), S_OK);
    std::function<void()> tick = [&] {
        ++ticks;
        if (!client.stopped) ui::automation::RunOnUi(tick);
    };
    ui::automation::RunOnUi(tick);
    ASSERT_TRUE(
        ui::automation::PumpUntil([&] { return client.stopped; }, std::chrono::seconds(20)));
    EXPECT_EQ(client.result, S_OK);
    EXPECT_EQ(client.body.size(), big.size());
    EXPECT_GT(ticks, 1);               // other tasks ran while the body was read
    EXPECT_EQ(RunThreadTasks(0), 0u);  // nothing went to the fallback queue
}

}  // namespace
