/*
 * Turns nearest-neighbour lists into a weighted graph and moves random 2D points until linked ones
 * sit close together. The constructor fits the curve a, b, settles the epoch count, draws the
 * start and builds the edges, in that order, since pruning the graph needs the epoch count. `run`
 * then pulls the ends of each due edge together and pushes the head away from random points. The
 * epoch counter, the per-edge schedules and the generator live in the object, so a later call
 * carries on where the last one ended.
 */
#include "UmapEmbedding.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

// sigma is found by bisection; k counts the neighbours without the point itself.
UmapEmbedding::Smoothing UmapEmbedding::smoothDistances (const std::vector<VantagePointTree::Neighbour>& list,
                                                         double localConnectivity, double bandwidth, double meanOfAll)
{
    // An empty list returns the default rho 0 and sigma 1, before the mean would be divided by
    // zero.
    Smoothing s;
    std::vector<double> nonZero;
    double mean = 0.0;
    for (const auto& nb : list)
    {
        mean += nb.distance;
        if (nb.distance > 0.0)
            nonZero.push_back (nb.distance);
    }
    if (list.empty())
        return s;
    mean /= (double) list.size();

    if ((double) nonZero.size() >= localConnectivity)
    {
        // Reads the distances by position, so the list must come nearest first. With
        // localConnectivity 1 rho is the first non-zero distance; with 1.5 it lies halfway between
        // the first and the second.
        const auto index = (size_t) std::floor (localConnectivity);
        const double interpolation = localConnectivity - (double) index;
        if (index > 0)
        {
            s.rho = nonZero[index - 1];
            if (interpolation > 1e-5 && index < nonZero.size())
                s.rho += interpolation * (nonZero[index] - nonZero[index - 1]);
        }
        else
        {
            s.rho = interpolation * nonZero[0];
        }
    }
    else if (! nonZero.empty())
    {
        s.rho = *std::max_element (nonZero.begin(), nonZero.end());
    }

    // With 15 neighbours and bandwidth 1 the target is log2 (16) = 4.
    const double target = std::log2 ((double) list.size() + 1.0) * bandwidth;
    // While `hi` is infinite the guess doubles (1, 2, 4, ...); once a sum overshoots, `hi` is set
    // and the search halves the interval.
    double lo = 0.0, hi = std::numeric_limits<double>::infinity(), mid = 1.0;
    for (int iteration = 0; iteration < 64; ++iteration)
    {
        double sum = 0.0;
        for (const auto& nb : list)
        {
            // Neighbours at or within rho count as full members whatever sigma is. When enough of
            // them tie, the sum cannot come down to the target and `mid` shrinks towards zero,
            // which the floor below catches.
            const double d = nb.distance - s.rho;
            sum += d > 0.0 ? std::exp (-d / mid) : 1.0;
        }
        if (std::abs (sum - target) < 1e-5)
            break;
        if (sum > target)
        {
            hi = mid;
            mid = (lo + hi) / 2.0;
        }
        else
        {
            lo = mid;
            mid = std::isinf (hi) ? mid * 2.0 : (lo + hi) / 2.0;
        }
    }
    s.sigma = mid;

    // Keeps sigma from collapsing, as it divides later in buildGraph. A list of duplicates has rho
    // 0 and a mean of 0 too, so the mean over all lists stands in.
    constexpr double minScale = 1e-3;
    s.sigma = std::max (s.sigma, minScale * (s.rho > 0.0 ? mean : meanOfAll));
    return s;
}

//==============================================================================
int UmapEmbedding::defaultEpochs (int numPoints)
{
    if (numPoints <= 10000)
        return 500;
    return 200 + (int) std::ceil (3000000.0 / (double) numPoints);
}

std::pair<double, double> UmapEmbedding::fitCurve (double minDist, double spread)
{
    constexpr int samples = 300;
    Eigen::VectorXd xs (samples), ys (samples);
    for (int i = 0; i < samples; ++i)
    {
        // The samples run from 0 to 3 x spread, both ends included.
        const double x = spread * 3.0 * i / (samples - 1);
        xs[i] = x;
        ys[i] = x < minDist ? 1.0 : std::exp (-(x - minDist) / spread);
    }

    // Fills `r` with curve minus target and returns the sum of squares. The Jacobian is optional,
    // so a trial step that may be rejected does not pay for it. At x = 0 the power and the
    // logarithm are replaced by 0.
    auto residuals = [&] (double a, double b, Eigen::VectorXd& r, Eigen::MatrixXd* jacobian) {
        r.resize (samples);
        if (jacobian != nullptr)
            jacobian->resize (samples, 2);
        for (int i = 0; i < samples; ++i)
        {
            const double x = xs[i];
            const double p = x > 0.0 ? std::pow (x, 2.0 * b) : 0.0;
            const double denominator = 1.0 + a * p;
            r[i] = 1.0 / denominator - ys[i];
            if (jacobian != nullptr)
            {
                const double scale = -1.0 / (denominator * denominator);
                (*jacobian) (i, 0) = scale * p;
                (*jacobian) (i, 1) = x > 0.0 ? scale * a * p * 2.0 * std::log (x) : 0.0;
            }
        }
        return r.squaredNorm();
    };

    // Levenberg-Marquardt from a = b = 1.
    double a = 1.0, b = 1.0, lambda = 1e-3;
    Eigen::VectorXd r;
    Eigen::MatrixXd j;
    double cost = residuals (a, b, r, &j);
    for (int iteration = 0; iteration < 500; ++iteration)
    {
        const Eigen::Matrix2d jtj = j.transpose() * j;
        const Eigen::Vector2d jtr = j.transpose() * r;
        Eigen::Matrix2d damped = jtj;
        // Damping scales with the diagonal: a large lambda gives short, cautious steps, a small
        // one nearly the full Gauss-Newton step.
        damped.diagonal() += lambda * jtj.diagonal();
        const Eigen::Vector2d step = damped.ldlt().solve (-jtr);

        Eigen::VectorXd trialR;
        const double trialCost = residuals (a + step[0], b + step[1], trialR, nullptr);
        // A step is taken only if it lowers a finite cost. Success cuts lambda to 0.3 of its
        // value; failure multiplies it by ten and tries again from the same a and b.
        if (std::isfinite (trialCost) && trialCost < cost)
        {
            a += step[0];
            b += step[1];
            const double improvement = cost - trialCost;
            cost = residuals (a, b, r, &j);
            lambda = std::max (lambda * 0.3, 1e-12);
            if (improvement < 1e-14)
                break;
        }
        else
        {
            lambda *= 10.0;
            if (lambda > 1e12)
                break;
        }
    }
    return {a, b};
}

//==============================================================================
UmapEmbedding::UmapEmbedding (const Neighbours& neighbours, const Options& opts)
    : options (opts), numPoints ((int) neighbours.size()), random (opts.optimisationSeed)
{
    std::tie (a, b) = fitCurve (options.minDist, options.spread);
    totalEpochs = options.numEpochs > 0 ? options.numEpochs : defaultEpochs (numPoints);

    // Random start, drawn before anything else so that it depends on the seed alone.
    embedding.resize (numPoints, 2);
    std::mt19937_64 start (options.initialSeed);
    std::uniform_real_distribution<double> uniform (-options.initialScale, options.initialScale);
    // x is drawn before y, point by point, so the same seed gives the same start.
    for (int i = 0; i < numPoints; ++i)
    {
        embedding (i, 0) = uniform (start);
        embedding (i, 1) = uniform (start);
    }

    buildGraph (neighbours);
}

void UmapEmbedding::buildGraph (const Neighbours& neighbours)
{
    double meanOfAll = 0.0;
    size_t count = 0;
    for (const auto& list : neighbours)
        for (const auto& nb : list)
        {
            meanOfAll += nb.distance;
            ++count;
        }
    meanOfAll = count > 0 ? meanOfAll / (double) count : 0.0;

    struct Triplet
    {
        int32_t row, column;
        double weight;
        bool forward;
    };
    std::vector<Triplet> triplets;
    triplets.reserve (count * 2);
    for (int32_t i = 0; i < numPoints; ++i)
    {
        const auto& list = neighbours[(size_t) i];
        const auto s = smoothDistances (list, options.localConnectivity, options.bandwidth, meanOfAll);
        for (const auto& nb : list)
        {
            const double d = nb.distance - s.rho;
            const double w = d > 0.0 ? std::exp (-d / s.sigma) : 1.0;
            // Each directed weight is stored twice, once as itself and once transposed, so that
            // after sorting by row and column both directions of a pair lie next to each other.
            triplets.push_back ({i, nb.index, w, true});
            triplets.push_back ({nb.index, i, w, false});
        }
    }
    std::sort (triplets.begin(), triplets.end(), [] (const Triplet& x, const Triplet& y) {
        return x.row != y.row ? x.row < y.row : (x.column != y.column ? x.column < y.column : x.forward > y.forward);
    });

    // Fuzzy union: P = A + A^T - A o A^T (mix ratio 1; other ratios blend towards the intersection).
    std::vector<std::pair<std::pair<int32_t, int32_t>, double>> graph;
    for (size_t k = 0; k < triplets.size();)
    {
        const auto row = triplets[k].row, column = triplets[k].column;
        double forward = 0.0, backward = 0.0;
        // Collects one (row, column) group. A direction that is absent stays 0, so a link seen
        // from one side only keeps its full weight in the union.
        for (; k < triplets.size() && triplets[k].row == row && triplets[k].column == column; ++k)
            (triplets[k].forward ? forward : backward) = triplets[k].weight;
        const double product = forward * backward;
        // Weights 0.5 and 0.4 give 0.9 - 0.2 = 0.7 at mix ratio 1 and 0.2 at mix ratio 0.
        const double weight = options.mixRatio * (forward + backward - product) + (1.0 - options.mixRatio) * product;
        if (weight > 0.0 && row != column)
            graph.push_back ({{row, column}, weight});
    }

    double maxWeight = 0.0;
    for (const auto& entry : graph)
        maxWeight = std::max (maxWeight, entry.second);

    edges.clear();
    for (const auto& entry : graph)
    {
        // Edges too weak to be sampled once in the whole run are left out.
        if (entry.second < maxWeight / (double) totalEpochs)
            continue;
        // The strongest edge gets a period of 1 epoch, one of a quarter of its weight a period of
        // 4.
        edges.push_back ({entry.first.first, entry.first.second, maxWeight / entry.second});
    }

    nextSample.resize (edges.size());
    nextNegativeSample.resize (edges.size());
    for (size_t e = 0; e < edges.size(); ++e)
    {
        // The first sample falls one whole period in. Periods are at least 1, so epoch 0 moves
        // nothing.
        nextSample[e] = edges[e].epochsPerSample;
        nextNegativeSample[e] = edges[e].epochsPerSample / options.negativeSampleRate;
    }
}

void UmapEmbedding::run (int epochLimit)
{
    epochLimit = std::min (epochLimit, totalEpochs);
    const double twoAB = 2.0 * a * b;
    const double gammaTwoB = 2.0 * options.repulsionStrength * b;
    const auto n = (uint64_t) numPoints;
    auto clip = [] (double v) { return std::min (4.0, std::max (-4.0, v)); };
    // The matrix is row-major, so the x and y of point i lie at y + 2 * i.
    double* y = embedding.data();

    for (; currentEpoch < epochLimit; ++currentEpoch)
    {
        const double epoch = currentEpoch;
        // The step shrinks linearly over the total epochs, not over `epochLimit`; otherwise a run
        // done in parts would differ from a single one.
        const double alpha = options.learningRate * (1.0 - epoch / (double) totalEpochs);

        for (size_t e = 0; e < edges.size(); ++e)
        {
            if (nextSample[e] > epoch)
                continue;

            double* current = y + 2 * edges[e].head;
            // Both ends are moved in place, so later edges of the same epoch see the new positions
            // and the edge order affects the result.
            double* other = y + 2 * edges[e].tail;
            double dx = current[0] - other[0], dy = current[1] - other[1];
            double d2 = dx * dx + dy * dy;
            if (d2 > 0.0)
            {
                const double pb = std::pow (d2, b);
                const double coefficient = -twoAB * (pb / d2) / (a * pb + 1.0);
                const double gx = clip (coefficient * dx) * alpha, gy = clip (coefficient * dy) * alpha;
                current[0] += gx;
                current[1] += gy;
                other[0] -= gx;
                other[1] -= gy;
            }
            nextSample[e] += edges[e].epochsPerSample;

            const double perNegative = edges[e].epochsPerSample / options.negativeSampleRate;
            // Counts the negative samples due since the last visit. With period 2 and rate 4 one
            // is due every 0.5 epochs: epoch 2 gives (2 - 0.5) / 0.5 = 3, and epoch 4 then gives
            // 4.
            const auto negatives = (int) ((epoch - nextNegativeSample[e]) / perNegative);
            for (int s = 0; s < negatives; ++s)
            {
                // Drawing the head itself uses up the sample without a replacement. With no points
                // there are no edges, so the modulo never sees n = 0.
                const auto k = (int32_t) (random() % n);
                if (k == edges[e].head)
                    continue;
                const double* negative = y + 2 * k;
                dx = current[0] - negative[0];
                dy = current[1] - negative[1];
                d2 = dx * dx + dy * dy;
                if (d2 <= 0.0)
                    continue;
                // The 0.001 bounds the push between points that nearly coincide. Only the head
                // moves; the sampled point stays where it is.
                const double coefficient = gammaTwoB / ((0.001 + d2) * (a * std::pow (d2, b) + 1.0));
                current[0] += clip (coefficient * dx) * alpha;
                current[1] += clip (coefficient * dy) * alpha;
            }
            nextNegativeSample[e] += negatives * perNegative;
        }
    }
}
