/*
 * Asks a configured server for a version document and turns the answer into a Result.
 * checkForUpdate builds a stamped address and hands it to a CheckThread, which fetches the body,
 * passes it through resultFromResponse and posts the outcome to the message thread. The base
 * address is shared by the whole process behind a lock, while the cancelled flag is shared between
 * one checker, its threads and the messages they post. That flag has to outlive the checker,
 * because a posted message can still be queued when the checker is gone.
 */
#include "UpdateChecker.h"
#include "AppInfo.h"

#include "config/ConfigurationManager.h"

#include <cstdlib>

const UpdateChecker::Address UpdateChecker::kUpdateCheckUrl{"/downloads/version.json"};
const UpdateChecker::Address UpdateChecker::kChangelogUrl{"/downloads/changelog.txt"};
const UpdateChecker::Address UpdateChecker::kDownloadUrl{"/downloads/Tessaro.dmg"};

namespace
{
juce::CriticalSection baseUrlLock;
// Hands out a reference to the shared string, so a caller must hold baseUrlLock for as long as it
// uses it.
juce::String& currentBaseUrl()
{
    static juce::String url (UpdateChecker::kDefaultBaseUrl);
    return url;
}

/** Reads the number at the start of a text as C's atoi does, without its overflow. */
int leadingNumber (const juce::String& text)
{
    const auto s = text.toStdString();
    // Parsing stops at the first character that is not a digit, so "3-beta" gives 3 and "beta"
    // gives 0.
    const long value = std::strtol (s.c_str(), nullptr, 10);
    return (int) juce::jlimit ((long) std::numeric_limits<int>::min(), (long) std::numeric_limits<int>::max(), value);
}

bool isLoopbackHost (const juce::String& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}
} // namespace

juce::String UpdateChecker::Address::toString() const
{
    return getBaseUrl() + path;
}

//==============================================================================
void UpdateChecker::setBaseUrl (const juce::String& baseUrl)
{
    const juce::ScopedLock sl (baseUrlLock);
    // The fixed paths begin with a slash, so one left at the end here would be doubled when
    // toString joins the two.
    currentBaseUrl() = baseUrl.trimCharactersAtEnd ("/");
}

juce::String UpdateChecker::getBaseUrl()
{
    const juce::ScopedLock sl (baseUrlLock);
    return currentBaseUrl();
}

juce::String UpdateChecker::loadBaseUrlSetting (const juce::File& configFile)
{
    // Starting from the default means that a missing, unreadable or refused setting resets the
    // current address instead of keeping an earlier one.
    juce::String url (kDefaultBaseUrl);

    juce::var parsed;

    if (configFile.existsAsFile() && ConfigurationManager::readDocument (configFile, parsed).wasOk())
    {
        const auto configured = parsed.getProperty (kBaseUrlSettingKey, {}).toString().trim();

        // The address is also opened in the browser, so only https: is taken from the file.
        if (configured.startsWithIgnoreCase ("https://") && isFetchableUrl (configured))
            url = configured;
    }

    setBaseUrl (url);
    return getBaseUrl();
}

bool UpdateChecker::isFetchableUrl (const juce::String& url)
{
    const bool https = url.startsWithIgnoreCase ("https://");
    const bool http = url.startsWithIgnoreCase ("http://");

    // Line breaks, tabs and spaces are refused anywhere in the address, not just in the host.
    if (! (https || http) || url.containsAnyOf ("\r\n\t "))
        return false;

    const auto authority = url.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    const auto host = authority.startsWithChar ('[') ? authority.upToFirstOccurrenceOf ("]", true, false)
                                                     : authority.upToFirstOccurrenceOf (":", false, false);

    if (host.isEmpty())
        return false;

    return https || isLoopbackHost (host);
}

//==============================================================================
bool UpdateChecker::isNewerVersion (const juce::String& version)
{
    juce::StringArray parts;
    parts.addTokens (version, ".", {});

    // A version needs at least two parts: "2" is never newer, while "2.1" is read as 2.1.0.
    if (parts.size() < 2)
        return false;

    const int major = leadingNumber (parts[0]);
    const int minor = leadingNumber (parts[1]);
    const int patch = parts.size() > 2 ? leadingNumber (parts[2]) : 0;

    // The first part that differs decides, so a higher minor number wins whatever the patch
    // numbers are. Equal versions fall through to the last comparison and give false.
    if (major != AppInfo::versionMajor)
        return major > AppInfo::versionMajor;
    if (minor != AppInfo::versionMinor)
        return minor > AppInfo::versionMinor;
    return patch > AppInfo::versionPatch;
}

UpdateChecker::Result UpdateChecker::resultFromResponse (int statusCode, const juce::String& body)
{
    Result result;

    // An error page is not a version document, whatever it holds.
    if (statusCode != 200)
    {
        // A status of zero or below means that no HTTP answer arrived, so it is reported as a
        // failed connection and not as a server status.
        result.error = statusCode > 0 ? "Update server answered with status " + juce::String (statusCode)
                                      : juce::String (kCouldNotConnect);
        return result;
    }

    if (body.isEmpty())
    {
        result.error = kEmptyResponse;
        return result;
    }

    const auto parsed = juce::JSON::parse (body);
    auto* object = parsed.getDynamicObject();

    if (object == nullptr || parsed.isArray() || ! object->hasProperty ("version"))
    {
        result.error = kInvalidResponse;
        return result;
    }

    const auto version = object->getProperty ("version").toString();

    if (version.isEmpty())
    {
        result.error = kInvalidVersion;
        return result;
    }

    result.latestVersion = version;
    result.updateAvailable = isNewerVersion (version);
    return result;
}

juce::String UpdateChecker::buildRequestUrl()
{
    static std::atomic<juce::int64> lastStamp{0};

    // Two checks in the same millisecond still get different addresses.
    auto stamp = juce::Time::currentTimeMillis();
    auto previous = lastStamp.load();
    while (true)
    {
        // The stamp is the clock or one more than the last stamp, whichever is larger: if both
        // stand at 1000, the result is 1001. It therefore keeps rising even when the system clock
        // is set back. A failed exchange reloads previous, and the loop computes the next value
        // from that.
        const auto next = juce::jmax (stamp, previous + 1);
        if (lastStamp.compare_exchange_weak (previous, next))
        {
            stamp = next;
            break;
        }
    }

    return kUpdateCheckUrl.toString() + "?t=" + juce::String (stamp);
}

//==============================================================================
class UpdateChecker::CheckThread : public juce::Thread
{
public:
    CheckThread (juce::String urlToFetch, int timeout, std::shared_ptr<std::atomic<bool>> cancelledFlag,
                 std::function<void (Result)> callbackToRun)
        : juce::Thread ("UpdateCheck"), url (std::move (urlToFetch)), timeoutMs (timeout),
          cancelled (std::move (cancelledFlag)), callback (std::move (callbackToRun))
    {
    }

    ~CheckThread() override
    {
        cancel();
        // The cancelled stream ends its connect or read at once, and each has its own time-out.
        stopThread (-1);
    }

    void cancel()
    {
        signalThreadShouldExit();
        // The lock keeps run from deleting the stream between the null test and the call. The exit
        // signal is set before the lock is taken, so a fetch that has not made its stream yet sees
        // the signal and stops.
        const juce::ScopedLock sl (streamLock);
        if (stream != nullptr)
            stream->cancel();
    }

    void run() override
    {
        const auto result = fetch();

        if (cancelled->load() || ! callback)
            return;

        // The message holds its own copies of the flag, the callback and the result, as this
        // thread object may be deleted before it is delivered. The flag is tested again on
        // delivery because the checker can be destroyed in between.
        juce::MessageManager::callAsync (
            [flag = cancelled, cb = callback, result] {
                if (! flag->load())
                    cb (result);
            });
    }

private:
    Result fetch()
    {
        Result failed;
        failed.error = kCouldNotConnect;

        // setBaseUrl accepts any text, so the complete address is checked here, just before it is
        // used.
        if (! isFetchableUrl (url))
            return failed;

        {
            const juce::ScopedLock sl (streamLock);
            if (threadShouldExit())
                return failed;

            stream = std::make_unique<juce::WebInputStream> (juce::URL (url), false);
            stream->withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (5);
        }

        juce::String body;
        int status = 0;

        // Connecting and reading run without streamLock. Holding it here would make cancel wait
        // for the very transfer it is meant to interrupt.
        if (stream->connect (nullptr) && ! threadShouldExit())
        {
            status = stream->getStatusCode();
            body = stream->readEntireStreamAsString();
        }

        {
            const juce::ScopedLock sl (streamLock);
            stream.reset();
        }

        // The status is still 0 when the connection failed or was cancelled before the answer was
        // read.
        if (status == 0)
            return failed;

        return resultFromResponse (status, body);
    }

    const juce::String url;
    const int timeoutMs;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::function<void (Result)> callback;

    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> stream;
};

//==============================================================================
UpdateChecker::UpdateChecker()
    : cancelled (std::make_shared<std::atomic<bool>> (false)) {}

UpdateChecker::~UpdateChecker()
{
    // Set before the threads are cancelled, so a request that ends because of the cancel does not
    // report its failure to the callback.
    cancelled->store (true);

    // Cancel every request first so the joins below do not wait for each in turn.
    for (auto& thread : threads)
        thread->cancel();

    // Deleting each CheckThread joins it.
    threads.clear();
}

void UpdateChecker::checkForUpdate (std::function<void (Result)> callback)
{
    // Finished threads are dropped only here and in the destructor, so the last one stays in the
    // list until the next check.
    removeFinishedThreads();

    if (! hasServer())
    {
        // The answer is posted rather than given directly, so the callback never runs inside
        // checkForUpdate, with or without a server.
        if (callback)
            juce::MessageManager::callAsync ([flag = cancelled, cb = std::move (callback)] {
                if (! flag->load())
                    cb ({false, {}, kNoServer});
            });
        return;
    }

    auto thread = std::make_unique<CheckThread> (buildRequestUrl(), timeoutMs, cancelled, std::move (callback));
    thread->startThread();
    threads.push_back (std::move (thread));
}

void UpdateChecker::removeFinishedThreads()
{
    threads.erase (
        std::remove_if (threads.begin(), threads.end(), [] (const auto& t) { return ! t->isThreadRunning(); }),
        threads.end());
}
