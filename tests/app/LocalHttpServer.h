/*
 * Runs an accept loop on its own thread: a connection is read up to the blank line after its
 * headers, its request line is recorded, the delay is waited out and the reply is written before
 * the next connection is taken. The lock guards just the recorded lines, as the response is const
 * and set before the thread starts.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <csignal>

/** A tiny HTTP server on 127.0.0.1 for tests: answers every request with one canned
    response, optionally after a delay, and records the request lines it saw.
*/
class LocalHttpServer : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::String body;
        int delayMs = 0;
    };

    explicit LocalHttpServer (Response responseToSend)
        : juce::Thread ("LocalHttpServer"), response (std::move (responseToSend))
    {
        // A client that gave up closes its end; writing to it must not end the test run.
        std::signal (SIGPIPE, SIG_IGN);

        // Port 0 lets the system pick a free one. The socket is bound before the thread starts, so
        // the port can be read as soon as the constructor returns.
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~LocalHttpServer() override
    {
        // The flag goes first so that the loops in serve() end, then closing the listener releases
        // a waiting accept. The wait has no time limit, so the thread can't outlive the members it
        // uses.
        signalThreadShouldExit();
        listener.close();
        stopThread (-1);
    }

    int getPort() const { return listener.getBoundPort(); }
    juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (getPort()); }

    juce::StringArray getRequestLines() const
    {
        const juce::ScopedLock sl (lock);
        return requestLines;
    }

    /** A loopback port on which nothing listens. */
    static int findClosedPort()
    {
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        const int port = probe.getBoundPort();
        probe.close();
        return port;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            if (client == nullptr)
                return;

            serve (*client);
        }
    }

    void serve (juce::StreamingSocket& client)
    {
        juce::MemoryBlock received;
        char buffer[1024];

        while (! received.toString().contains ("\r\n\r\n") && ! threadShouldExit())
        {
            // A quiet client is polled in steps of 100 ms, so the exit flag is seen between them.
            if (client.waitUntilReady (true, 100) <= 0)
                continue;

            const int n = client.read (buffer, (int) sizeof (buffer), false);
            // A client that closes before its headers are complete is neither recorded nor
            // answered.
            if (n <= 0)
                return;

            received.append (buffer, (size_t) n);
        }

        {
            // Recorded before the delay, so a request counts even if its client gives up waiting.
            const juce::ScopedLock sl (lock);
            requestLines.add (received.toString().upToFirstOccurrenceOf ("\r\n", false, false));
        }

        // Slept in slices to notice shutdown; a delay of 50 ms takes three of them, 60 ms.
        for (int waited = 0; waited < response.delayMs && ! threadShouldExit(); waited += 20)
            juce::Thread::sleep (20);

        // The length must count UTF-8 bytes, not characters: an "é" counts as 2.
        const auto body = response.body.toStdString();
        const auto header = "HTTP/1.1 " + juce::String (response.status) +
                            " Canned\r\n"
                            "Content-Type: application/json\r\n"
                            "Content-Length: " +
                            juce::String ((int) body.size()) +
                            "\r\n"
                            "Connection: close\r\n\r\n";

        client.write (header.toRawUTF8(), (int) header.getNumBytesAsUTF8());
        client.write (body.data(), (int) body.size());
    }

    juce::StreamingSocket listener;
    const Response response;
    juce::CriticalSection lock;
    juce::StringArray requestLines;
};
