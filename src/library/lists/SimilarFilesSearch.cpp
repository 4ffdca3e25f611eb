#include "SimilarFilesSearch.h"

SimilarFilesSearch::SimilarFilesSearch (Search searchToRun)
    : search (std::move (searchToRun))
{
}

SimilarFilesSearch::~SimilarFilesSearch()
{
    shutdown();
}

void SimilarFilesSearch::request (int fileId, SimilarityMode mode, Delivery delivery)
{
    if (jobs.isShuttingDown() || ! search)
        return;

    const int serial = ++*newest;
    searching = true;

    jobs.run ([this, fileId, mode, serial, delivery = std::move (delivery)] (const std::atomic<bool>& stopping) {
        // A newer request queued behind this one makes its search wasted work.
        if (stopping.load() || newest->load() != serial)
            return;

        auto result = std::make_shared<SimilarFilesFinder::Result> (search (fileId, mode));
        jobs.post ([this, serial, result, delivery] {
            if (newest->load() != serial)
                return;
            searching = false;
            if (delivery)
                delivery (std::move (*result));
        });
    });
}

void SimilarFilesSearch::cancel()
{
    ++*newest;
    searching = false;
}

void SimilarFilesSearch::shutdown()
{
    ++*newest;
    searching = false;
    jobs.shutdown();
}
