#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <memory>

/** Asks the update endpoint, off the message thread, whether a newer version is
    offered, and hands the answer to a callback on the message thread. It never
    downloads or runs anything: the installer and changelog are only opened in the
    user's browser by the dialogs.

    Every check runs on a thread the checker keeps; destroying the checker cancels
    the requests still running and joins their threads, so none outlives it.
*/
class UpdateChecker
{
public:
    struct Result
    {
        bool updateAvailable = false;
        juce::String latestVersion;
        juce::String error; // empty on success
    };

    /** One document of the update endpoint: the configured base address followed by a fixed path. */
    struct Address
    {
        const char* path;

        juce::String toString() const;
        operator juce::String() const { return toString(); }
    };

    static const Address kUpdateCheckUrl;
    static const Address kChangelogUrl;
    static const Address kDownloadUrl;

    //==============================================================================
    // The endpoint's base address (the "updateBaseUrl" setting)

    static constexpr const char* kBaseUrlSettingKey = "updateBaseUrl";
    static constexpr const char* kDefaultBaseUrl = ""; // no update server unless one is set

    static void setBaseUrl (const juce::String& baseUrl);
    static juce::String getBaseUrl();

    /** True when an update server is set; without one nothing is ever contacted. */
    static bool hasServer() { return getBaseUrl().isNotEmpty(); }

    /** Reads the base address from "config.json" (none when the key is missing, empty
        or not an https: address) and makes it current. Returns what was set.
    */
    static juce::String loadBaseUrlSetting (const juce::File& configFile);

    /** Addresses the check may fetch: https:, or http: on the loopback interface (tests). */
    static bool isFetchableUrl (const juce::String& url);

    //==============================================================================
    UpdateChecker();
    ~UpdateChecker();

    /** Starts one check on its own thread and returns at once. The callback runs on the
        message thread at most once, and never after the checker has been destroyed.
        Without a server nothing is started and the callback hears kNoServer.
    */
    void checkForUpdate (std::function<void (Result)> callback);

    /** The wait for a connection or for data before a check gives up. */
    void setTimeoutMs (int newTimeoutMs) noexcept { timeoutMs = newTimeoutMs; }

    //==============================================================================
    // The rules, exposed for tests

    /** True when the dot-separated version is newer than the running one (major, minor, patch). */
    static bool isNewerVersion (const juce::String& version);

    /** Turns a response (status code and body) into a result. */
    static Result resultFromResponse (int statusCode, const juce::String& body);

    /** The version document's address with a "?t=" parameter that defeats caches. */
    static juce::String buildRequestUrl();

    static constexpr const char* kNoServer = "No update server is set";
    static constexpr const char* kCouldNotConnect = "Could not connect to update server";
    static constexpr const char* kEmptyResponse = "Empty response from update server";
    static constexpr const char* kInvalidResponse = "Invalid response from update server";
    static constexpr const char* kInvalidVersion = "Invalid version in server response";

private:
    class CheckThread;

    void removeFinishedThreads();

    std::shared_ptr<std::atomic<bool>> cancelled;
    std::vector<std::unique_ptr<CheckThread>> threads;
    int timeoutMs = 10000;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};
