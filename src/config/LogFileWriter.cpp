#include "LogFileWriter.h"

#include "LogManager.h"
#include "platform/AppendFile.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
std::string formatDropLine (juce::Time time, juce::int64 dropped)
{
    const auto line = time.formatted ("%H:%M:%S") + "." + juce::String (time.getMilliseconds()).paddedLeft ('0', 3) +
                      " [INFO] LogManager: dropped " + juce::String (dropped) + " lines while the log file fell behind\r\n";
    return line.toStdString();
}

class Writer
{
public:
    Writer()
        : thread ([this] { run(); })
    {
    }

    void add (const juce::File& file, std::string line, juce::Time time)
    {
        {
            if (forkedChild)
                return;
            const std::lock_guard<std::mutex> guard (mutex);
            if (queue.size() >= LogFileWriter::maxQueuedLines || queuedBytes + line.size() > LogFileWriter::maxQueuedBytes)
            {
                ++droppedSinceWrite;
                ++droppedTotal;
                lastDrop = {file, time};
                return;
            }

            queuedBytes += line.size();
            queue.push_back ({file, std::move (line)});
            ++accepted;
        }
        wake.notify_one();
    }

    void flush (bool thenClose)
    {
        if (forkedChild)
            return;
        std::unique_lock<std::mutex> guard (mutex);
        const auto target = accepted;
        closeRequested = closeRequested || thenClose;
        wake.notify_one();
        written.wait (guard, [&] { return handled >= target && droppedSinceWrite == 0 && ! closeRequested; });
    }

    juce::int64 getDroppedCount() const noexcept { return droppedTotal.load(); }

    void lockForFork() { mutex.lock(); }

    void unlockAfterFork (bool inChild)
    {
        // A child's copy of the lock names the parent's thread as its owner: it is left
        // as it is and never taken there.
        if (inChild)
            forkedChild = true;
        else
            mutex.unlock();
    }

private:
    struct Line
    {
        juce::File file;
        std::string text;
    };

    struct Drop
    {
        juce::File file;
        juce::Time time;
    };

    void run()
    {
        std::unique_lock<std::mutex> guard (mutex);

        for (;;)
        {
            wake.wait (guard, [&] { return ! queue.empty() || droppedSinceWrite > 0 || closeRequested; });

            std::vector<Line> batch;
            batch.swap (queue);
            queuedBytes = 0;
            const auto drops = droppedSinceWrite;
            droppedSinceWrite = 0;
            const auto drop = lastDrop;
            const auto upTo = accepted;
            const auto close = closeRequested;
            guard.unlock();

            writeBatch (batch);

            // Lines are dropped only while the queue is full, so they all come after the
            // lines of this batch; the count is stamped with the last one's time.
            if (drops > 0)
                writeOut (drop.file, formatDropLine (drop.time, drops));

            if (close)
            {
                out.close();
                openFile = juce::File();
            }

            guard.lock();
            handled = upTo;
            if (close)
                closeRequested = false;
            written.notify_all();
        }
    }

    /** One write per run of lines for the same file (nearly always the whole batch). */
    void writeBatch (const std::vector<Line>& batch)
    {
        std::string text;
        for (size_t i = 0; i < batch.size(); ++i)
        {
            text += batch[i].text;
            if (i + 1 == batch.size() || batch[i + 1].file != batch[i].file)
            {
                writeOut (batch[i].file, text);
                text.clear();
            }
        }
    }

    void writeOut (const juce::File& file, const std::string& text)
    {
        if (file != openFile)
            out.close();
        openFile = file;

        // A file that cannot be created or opened drops the lines, as a failed write does.
        if (! out.openOrReopen (file))
            return;

        if (! out.write (text.data(), text.size()))
        {
            out.close();
            if (out.openOrReopen (file))
                out.write (text.data(), text.size());
        }

        // Anything that can be made to log without end (a peer on the link) must not fill
        // the disk: past the limit the file becomes the one previous log, replacing the last.
        if (out.getSize() > LogManager::maxLogFileBytes)
        {
            out.close();
            file.moveFileTo (file.getSiblingFile (file.getFileNameWithoutExtension() + "_previous" + file.getFileExtension()));
        }
    }

    // The writer thread's alone.
    AppendFile out;
    juce::File openFile;

    std::mutex mutex;
    std::condition_variable wake, written;
    std::vector<Line> queue;
    size_t queuedBytes = 0;
    juce::int64 accepted = 0, handled = 0;
    juce::int64 droppedSinceWrite = 0;
    std::atomic<juce::int64> droppedTotal{0};
    Drop lastDrop;
    bool closeRequested = false;
    std::atomic<bool> forkedChild{false}; // a forked child has no writer thread: its lines go nowhere

    std::thread thread; // last: it starts once everything above exists
};

/** Never destroyed: LogManager's own instance goes at the very end of the process and
    flushes into it then. Its thread waits idle when the process ends. */
Writer& writer()
{
    static auto* theWriter = new Writer();
    return *theWriter;
}
} // namespace

void LogFileWriter::add (const juce::File& file, std::string line, juce::Time time)
{
    writer().add (file, std::move (line), time);
}

void LogFileWriter::flush()
{
    writer().flush (false);
}

void LogFileWriter::release()
{
    writer().flush (true);
}

juce::int64 LogFileWriter::getDroppedLineCount()
{
    return writer().getDroppedCount();
}

void LogFileWriter::lockForFork()
{
    writer().lockForFork();
}

void LogFileWriter::unlockAfterFork (bool inChild)
{
    writer().unlockAfterFork (inChild);
}
