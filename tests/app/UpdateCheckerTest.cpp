/*
 * Tests the update check from its parts up to whole requests: comparing versions, judging
 * responses, vetting addresses, reading the address from a settings file, then running checks
 * against a local HTTP server. The base address is static state shared by all checkers, so a test
 * that changes it holds a ScopedBaseUrl. Results arrive while the message loop is pumped, and the
 * checker has to live until then, because destroying it drops the callback.
 */
#include <gtest/gtest.h>

#include "LocalHttpServer.h"
#include "TestHelpers.h"
#include "app/UpdateChecker.h"

namespace
{
/** Points the update endpoint at a local address for one test. */
struct ScopedBaseUrl
{
    // The old address is copied in the initialiser, before the body replaces it, so the destructor
    // can put it back even when a failed ASSERT leaves the test early.
    explicit ScopedBaseUrl (const juce::String& url)
        : saved (UpdateChecker::getBaseUrl())
    {
        UpdateChecker::setBaseUrl (url);
    }
    ~ScopedBaseUrl() { UpdateChecker::setBaseUrl (saved); }
    juce::String saved;
};

// Starts a check and pumps messages until its result arrives or waitMs runs out. An empty optional
// means that no callback came in time, so callers assert has_value() before reading the result.
std::optional<UpdateChecker::Result> runCheck (UpdateChecker& checker, int waitMs = 8000)
{
    std::optional<UpdateChecker::Result> received;
    checker.checkForUpdate ([&received] (UpdateChecker::Result r) { received = r; });
    TestHelpers::pumpUntil ([&] { return received.has_value(); }, waitMs);
    return received;
}
} // namespace

TEST (UpdateChecker, ComparesVersionsWithTheRunningOne)
{
    struct Case
    {
        const char* version;
        bool newer;
    };
    const Case cases[] = {
        {"1.7.0", false},
        {"1.7", false},
        {"1.6.9", false},
        {"0.9.9", false},
        {"2", false},
        {"abc", false},
        {"1.7.0.5", false},
        {"", false},
        {"1..", false},
        {"1.7.1", true},
        {"1.8", true},
        {"1.10.0", true},
        {"2.0", true},
        {"1.7.1-beta", true},
        {" 1.8", true},
        {"+2.0", true},
        {"-1.9", false},
        {"99999999999999.0", true},
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateChecker::isNewerVersion (c.version), c.newer) << c.version;
}

TEST (UpdateChecker, TurnsResponsesIntoResults)
{
    struct Case
    {
        int status;
        const char* body;
        bool available;
        const char* latest;
        const char* error;
    };
    // A version may be a JSON number, so 2.5 becomes the text 2.5. An empty version and a missing
    // one give different errors. The status is judged before the body: 500 with an empty body
    // reports the status, not kEmptyResponse.
    const Case cases[] = {
        {200, R"({"version":"1.8.0"})", true, "1.8.0", ""},
        {200, R"({"version":"1.7.0","notes":"x"})", false, "1.7.0", ""},
        {200, R"({"version":2.5})", true, "2.5", ""},
        {200, R"({"version":""})", false, "", UpdateChecker::kInvalidVersion},
        {200, R"({"other":"1.8.0"})", false, "", UpdateChecker::kInvalidResponse},
        {200, R"(["1.8.0"])", false, "", UpdateChecker::kInvalidResponse},
        {200, "<html>not json</html>", false, "", UpdateChecker::kInvalidResponse},
        {200, "", false, "", UpdateChecker::kEmptyResponse},
        // An error page that happens to hold a version document is still an error.
        {404, R"({"version":"9.9.9"})", false, "", "Update server answered with status 404"},
        {500, "", false, "", "Update server answered with status 500"},
    };

    for (const auto& c : cases)
    {
        const auto r = UpdateChecker::resultFromResponse (c.status, c.body);
        EXPECT_EQ (r.updateAvailable, c.available) << c.body;
        EXPECT_EQ (r.latestVersion, juce::String (c.latest)) << c.body;
        EXPECT_EQ (r.error, juce::String (c.error)) << c.body;
    }
}

TEST (UpdateChecker, OnlyFetchesHttpsOrLoopback)
{
    EXPECT_TRUE (UpdateChecker::isFetchableUrl ("https://updates.example.org/downloads/version.json"));
    EXPECT_TRUE (UpdateChecker::isFetchableUrl ("http://127.0.0.1:8080/downloads/version.json"));
    EXPECT_TRUE (UpdateChecker::isFetchableUrl ("http://localhost/x"));
    EXPECT_FALSE (UpdateChecker::isFetchableUrl ("http://updates.example.org/x"));
    // The host has to match as a whole; this one merely begins with the loopback address.
    EXPECT_FALSE (UpdateChecker::isFetchableUrl ("http://127.0.0.1.evil.example/x"));
    EXPECT_FALSE (UpdateChecker::isFetchableUrl ("file:///etc/passwd"));
    EXPECT_FALSE (UpdateChecker::isFetchableUrl ("/downloads/version.json"));
    EXPECT_FALSE (UpdateChecker::isFetchableUrl ("https:///nohost"));
}

TEST (UpdateChecker, BaseAddressIsASettingWithADefault)
{
    // Needed for its destructor: loadBaseUrlSetting also changes the live base address, as the
    // download and changelog addresses below show.
    ScopedBaseUrl restore (UpdateChecker::kDefaultBaseUrl);
    TestHelpers::ScratchFolder folder;
    const auto config = folder / "config.json";

    // The file does not exist yet, which counts as no setting.
    EXPECT_EQ (UpdateChecker::loadBaseUrlSetting (config), juce::String (UpdateChecker::kDefaultBaseUrl));

    config.replaceWithText (R"({"updateBaseUrl":"https://mirror.example.org/tessaro/"})", false, false, "\n");
    // The trailing slash is dropped, so that appending /downloads/ does not produce a double one.
    EXPECT_EQ (UpdateChecker::loadBaseUrlSetting (config), "https://mirror.example.org/tessaro");
    EXPECT_EQ (UpdateChecker::kDownloadUrl.toString(), "https://mirror.example.org/tessaro/downloads/Tessaro.dmg");
    EXPECT_EQ (UpdateChecker::kChangelogUrl.toString(), "https://mirror.example.org/tessaro/downloads/changelog.txt");

    // The address is also opened in the browser: nothing but https: is taken from the file.
    for (auto* bad : {R"({"updateBaseUrl":"http://mirror.example.org"})",
                      R"x({"updateBaseUrl":"javascript:alert(1)"})x", R"({"updateBaseUrl":""})", "not json at all"})
    {
        config.replaceWithText (bad, false, false, "\n");
        // The mirror was loaded before, so getting the default shows that a refused setting does
        // not leave the earlier address in force.
        EXPECT_EQ (UpdateChecker::loadBaseUrlSetting (config), juce::String (UpdateChecker::kDefaultBaseUrl)) << bad;
    }

    // A file nested deep enough to exhaust the parser's stack is not parsed at all.
    config.replaceWithText (juce::String::repeatedString ("[", 50000) + juce::String::repeatedString ("]", 50000));
    EXPECT_EQ (UpdateChecker::loadBaseUrlSetting (config), juce::String (UpdateChecker::kDefaultBaseUrl));
}

TEST (UpdateChecker, WithoutAServerNothingIsAskedAndTheCallbackHearsSo)
{
    TestHelpers::ScratchFolder folder;
    const auto config = folder / "config.json";
    // Starts with a server set, so that hasServer() turning false is the effect of the load.
    ScopedBaseUrl restore ("https://updates.example.org");

    for (auto* text : {"{}", R"({"updateBaseUrl":""})", R"({"updateBaseUrl":"http://mirror.example.org"})"})
    {
        config.replaceWithText (text, false, false, "\n");
        EXPECT_EQ (UpdateChecker::loadBaseUrlSetting (config), "") << text;
        EXPECT_FALSE (UpdateChecker::hasServer()) << text;

        UpdateChecker checker;
        const auto result = runCheck (checker);
        ASSERT_TRUE (result.has_value()) << text;
        EXPECT_FALSE (result->updateAvailable);
        EXPECT_EQ (result->error, UpdateChecker::kNoServer) << text;
    }

    // Destroyed before the answer is delivered: no callback, as for a check that ran.
    bool called = false;
    {
        // The checker is gone before messages are pumped again. Even the answer that needs no
        // request must therefore be posted, not called from within checkForUpdate.
        UpdateChecker checker;
        checker.checkForUpdate ([&] (UpdateChecker::Result) { called = true; });
    }
    TestHelpers::pumpUntil ([] { return false; }, 100);
    EXPECT_FALSE (called);
}

TEST (UpdateChecker, RequestAddressesDifferByTheirTimeParameter)
{
    ScopedBaseUrl restore ("https://updates.example.org");
    const auto first = UpdateChecker::buildRequestUrl();
    // Built right after the first, possibly within the same millisecond, and still required to
    // differ.
    const auto second = UpdateChecker::buildRequestUrl();

    EXPECT_TRUE (first.startsWith ("https://updates.example.org/downloads/version.json?t="));
    EXPECT_NE (first, second);
    EXPECT_GT (first.fromFirstOccurrenceOf ("?t=", false, false).getLargeIntValue(), 1700000000000LL);
}

TEST (UpdateChecker, ChecksAgainstALocalServer)
{
    struct Case
    {
        const char* name;
        LocalHttpServer::Response response;
        bool available;
        const char* latest;
        juce::String error;
    };
    const Case cases[] = {
        {"newer", {200, R"({"version":"1.8.0"})"}, true, "1.8.0", {}},
        {"equal", {200, R"({"version":"1.7.0"})"}, false, "1.7.0", {}},
        {"malformed", {200, R"({"version": )"}, false, "", UpdateChecker::kInvalidResponse},
        {"not found", {404, "<h1>Not Found</h1>"}, false, "", "Update server answered with status 404"},
        {"empty", {200, ""}, false, "", UpdateChecker::kEmptyResponse},
    };

    for (const auto& c : cases)
    {
        LocalHttpServer server (c.response);
        ASSERT_GT (server.getPort(), 0);
        ScopedBaseUrl restore (server.getBaseUrl());

        UpdateChecker checker;
        const auto result = runCheck (checker);

        ASSERT_TRUE (result.has_value()) << c.name;
        EXPECT_EQ (result->updateAvailable, c.available) << c.name;
        EXPECT_EQ (result->latestVersion, juce::String (c.latest)) << c.name;
        EXPECT_EQ (result->error, c.error) << c.name;

        const auto requests = server.getRequestLines();
        // One check makes exactly one request, also after an error answer. It is an ASSERT because
        // the next line reads the first entry.
        ASSERT_EQ (requests.size(), 1) << c.name;
        EXPECT_TRUE (requests[0].startsWith ("GET /downloads/version.json?t=")) << requests[0];
    }
}

TEST (UpdateChecker, RefusedAndSlowServersGiveTheConnectError)
{
    {
        // Nothing listens on this port, so the connection is refused.
        ScopedBaseUrl restore ("http://127.0.0.1:" + juce::String (LocalHttpServer::findClosedPort()));
        UpdateChecker checker;
        const auto result = runCheck (checker);
        ASSERT_TRUE (result.has_value());
        EXPECT_FALSE (result->updateAvailable);
        EXPECT_EQ (result->error, UpdateChecker::kCouldNotConnect);
    }

    {
        LocalHttpServer server ({200, R"({"version":"1.8.0"})", 4000});
        ScopedBaseUrl restore (server.getBaseUrl());
        UpdateChecker checker;
        checker.setTimeoutMs (1000);
        const auto result = runCheck (checker, 10000);
        ASSERT_TRUE (result.has_value());
        // The answer would come after 4 s and the time-out is 1 s. As runCheck waits up to 10 s,
        // an ignored time-out would show up here as a result without this error.
        EXPECT_EQ (result->error, UpdateChecker::kCouldNotConnect);
    }
}

TEST (UpdateChecker, RefusesAddressesOutsideHttpsAndLoopback)
{
    // An address that isFetchableUrl turns down is reported by a whole check with the same error
    // as a failed connection.
    ScopedBaseUrl restore ("http://updates.example.org");
    UpdateChecker checker;
    const auto result = runCheck (checker);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->error, UpdateChecker::kCouldNotConnect);
}

TEST (UpdateChecker, TwoChecksDeliverTwoResults)
{
    LocalHttpServer server ({200, R"({"version":"2.0"})"});
    ScopedBaseUrl restore (server.getBaseUrl());
    UpdateChecker checker;

    int delivered = 0;
    // A good result adds 1 and any other 100, so a sum of 2 means two good ones. One good and one
    // bad give 101, which ends the wait but fails the final comparison.
    checker.checkForUpdate ([&] (UpdateChecker::Result r) { delivered += r.updateAvailable ? 1 : 100; });
    checker.checkForUpdate ([&] (UpdateChecker::Result r) { delivered += r.updateAvailable ? 1 : 100; });

    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return delivered >= 2; }));
    // Leaves time for a surplus third callback before the exact count is checked.
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (delivered, 2);
}

TEST (UpdateChecker, DestroyingTheCheckerCancelsAndJoinsItsThreads)
{
    LocalHttpServer server ({200, R"({"version":"1.8.0"})", 8000});
    ScopedBaseUrl restore (server.getBaseUrl());

    bool called = false;
    auto checker = std::make_unique<UpdateChecker>();
    checker->checkForUpdate ([&] (UpdateChecker::Result) { called = true; });
    // Waits until the request has reached the server, so that the checker is destroyed in the
    // middle of a running request.
    TestHelpers::pumpUntil ([&] { return server.getRequestLines().size() == 1; });

    const auto start = juce::Time::getMillisecondCounter();
    checker.reset();
    const auto took = juce::Time::getMillisecondCounter() - start;

    // Joined, not left running until the server's answer or the 10 s time-out.
    EXPECT_LT (took, 7500u); // the server answers after 8 s

    // A callback still queued at destruction would run during this pumping.
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_FALSE (called);
}

TEST (UpdateChecker, AnEmptyCallbackIsAllowed)
{
    LocalHttpServer server ({200, R"({"version":"1.8.0"})"});
    ScopedBaseUrl restore (server.getBaseUrl());
    UpdateChecker checker;
    checker.checkForUpdate (nullptr);
    // With no callback to wait for, the request reaching the server is the sign that the check
    // ran.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return server.getRequestLines().size() == 1; }));
}
