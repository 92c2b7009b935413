// The cost of converting a photo, stage by stage, next to the floor: the
// work any implementation of this conversion has to do (the resize, the
// sharpening filter, one remap, the face detections and the cascade load).
// Run with the sample enlarged to about 1.2 and 12 megapixels, each
// detection strategy, and OpenCV's threads at their default and at one.
// Prints the ratios conversion/floor and warp/remap after the table.
#include "DetectHelper.h"
#include "ImageIO/ImageIO.h"
#include "TavroIO.h"
#include "conversion_steps.h"
#include "face_model.h"
#include "face_tracker.h"
#include "people_detector.h"
#include "resource_paths.h"
#include "tracker_data.h"
#include "tracker_file_check.h"

#include "UIKit/UIDevice.h"
#include "opencv_thread_scope.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- the photos ----------------------------------------------------------------

struct Photo {
    // Also names the photo's JPEG in the scratch folder and forms the middle part of every
    // benchmark name made from it, so each photo needs a different name.
    std::string name;   // "1.2MP", "12MP"
    std::string jpeg;   // the photo as a camera would hand it over
    UIImagePtr picture; // decoded
    // Made by the bridge from the decoded JPEG rather than from the enlarged pixels, so the floor
    // and the stage benchmarks start from the same matrix the conversion gets.
    cv::Mat rgbx;       // through the bridge: the conversion's first matrix
};

// A face detection strategy is selected only through the system version the device reports, so
// each benchmark that detects faces sets it first.
struct Strategy {
    std::string name;    // "system", "cascade"
    std::string version; // the system version that selects it
};

// The order is relied on elsewhere: index 0 is "system" and index 1 is "cascade", and the fixed
// stage benchmarks and encode() use index 0.
const Strategy kStrategies[] = {{"system", "7.1.2"}, {"cascade", "7.0"}};

std::string sampleDir() { return std::string(TAVRO_SOURCE_DIR) + "/samples"; }

// One folder per process, named by its pid, so runs at the same time do not share files; main
// removes it after the run.
fs::path scratch()
{
    // Created on the first call only; create_directories without an error code throws if the
    // folder cannot be made.
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("tavro-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The sample, or a part of it, enlarged to `size`, saved as JPEG.
Photo makePhoto(const std::string& name, cv::Rect part, cv::Size size)
{
    const UIImagePtr sample = ImageIO::readImage(sampleDir() + "/astronaut.png");
    cv::Mat enlarged;
    // The part is cut from the upright pixels before the cubic enlargement, so it must lie inside
    // the upright sample or the region of interest fails.
    cv::resize(ImageIO::uprightPixels(*sample)(part), enlarged, size, 0, 0, cv::INTER_CUBIC);
    Photo photo;
    photo.name = name;
    photo.jpeg = (scratch() / (name + ".jpg")).string();
    // Written and read back so that both the decoded picture and its matrix carry JPEG
    // compression, as a camera photo would.
    ImageIO::writeImage(enlarged, photo.jpeg, ImageIO::ImageFormat::JPEG);
    photo.picture = ImageIO::readImage(photo.jpeg);
    photo.rgbx = TavroIO::cvMatFromUIImage(photo.picture);
    return photo;
}

// The whole sample: 1095^2 = 1,199,025 pixels (just under the size limit)
// and 3464^2 = 11,999,296. Then the sample's top 300 rows, above the round
// mission badge on the suit, which the system detector took for a face
// before its cut-off was raised: 1431 x 838 = 1,199,178 pixels and
// 4525 x 2651 = 11,995,775. Every photo now has one face for either
// strategy; the two pairs keep the figures comparable with earlier runs.
constexpr size_t kWholeSample = 2; // the first two photos

// Built on the first call, which registerAll makes, so every photo is encoded before any benchmark
// runs; the first kWholeSample entries must be the whole-sample ones.
std::vector<Photo>& photos()
{
    static const cv::Rect whole(0, 0, 512, 512);
    static const cv::Rect top(0, 0, 512, 300);
    static std::vector<Photo> all = {
        makePhoto("1.2MP", whole, {1095, 1095}), makePhoto("12MP", whole, {3464, 3464}),
        makePhoto("1.2MP-one-face", top, {1431, 838}), makePhoto("12MP-one-face", top, {4525, 2651})};
    return all;
}

// The version stays set after the benchmark ends, so the strategy in force is whichever benchmark
// set it last.
void useStrategy(const Strategy& strategy) { UIDevice::currentDevice().setSystemVersion(strategy.version); }

// ---- what one conversion leaves along the way, for the stage benchmarks --------

struct Faces {
    cv::Mat working;                   // after the size limit
    // Cloned so that the floor and regionCopies have pixels of their own, whatever the regions'
    // views point into.
    std::vector<cv::Mat> regionCopies; // each region's pixels
    std::vector<cv::Rect> regionRects;
    std::vector<tavro::face_model> tracked; // fitted and edited
    // Pushed before fitting, so this holds the unfitted model for every region, including those
    // whose fit failed.
    std::vector<tavro::face_model> fresh;   // built, not yet fitted
    cv::Mat sharpened3;                     // three channels, ready for the warp
    // The merged model's points before and after the edits; warpOverRemap gives them to a
    // warpable.
    std::vector<cv::Point> from, to;        // the merged model's landmarks
};

// Runs the conversion's steps once and keeps what each stage needs: size limit, detection, one
// model per region, fit, the same edits as edits() uses, merge, sharpening and the drop to three
// channels.
Faces buildFaces(const Photo& photo, const Strategy& strategy)
{
    useStrategy(strategy);
    Faces faces;
    faces.working = tavro::limit_size(photo.rgbx);
    tavro::people_detector detector(faces.working);
    const std::vector<tavro::face_region> regions = detector.detect_people();
    std::vector<tavro::face_model> tracked;
    for (size_t i = 0; i < regions.size(); ++i) {
        faces.regionCopies.push_back(regions[i].view.clone());
        faces.regionRects.push_back(regions[i].rect);
        tavro::face_model model(regions[i].view);
        faces.fresh.push_back(model);
        // A region whose fit fails is left out of tracked but still has its copy, rect and fresh
        // model.
        if (!tavro::track_face(model))
            continue;
        // The index is the region's index, not the model's place in tracked, so after a failed fit
        // the two differ.
        model.face_index = int(i);
        tavro::apply_pair_edit(model, 0.85, 0.6);
        tavro::apply_chain_edit(model, 1.1, 1.05);
        tracked.push_back(model);
    }
    faces.tracked = tracked;
    tavro::face_model merged = tavro::merge_face_models(faces.working, tracked, regions);
    faces.sharpened3 = TavroIO::three_channel(tavro::sharpen(merged.image));
    faces.from = merged.points;
    faces.to = merged.edited_points;
    return faces;
}

// Caches one Faces per photo and strategy; the first request builds it, which also sets that
// strategy on the device.
const Faces& facesOf(size_t photo, size_t strategy)
{
    static std::map<std::pair<size_t, size_t>, Faces> cache;
    const auto key = std::make_pair(photo, strategy);
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, buildFaces(photos()[photo], kStrategies[strategy])).first;
    // std::map keeps references to its entries valid when others are added, so Floor and the stage
    // benchmarks can hold this reference.
    return found->second;
}

// A remap map that moves every pixel a little, precomputed once.
struct RemapMaps {
    cv::Mat map1, map2;
};

// Each pixel moves by at most 2.5 pixels along sine and cosine waves; at x = 0, y = 0 the map
// entry is (0 + 2.5·sin 0, 0 + 2.5·cos 0) = (0, 2.5).
RemapMaps remapMaps(cv::Size size)
{
    cv::Mat map(size, CV_32FC2);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            map.at<cv::Vec2f>(y, x) = cv::Vec2f(float(x) + 2.5f * std::sin(float(y) / 40.f),
                                                float(y) + 2.5f * std::cos(float(x) / 40.f));
    RemapMaps maps;
    // Converts the float map to the fixed-point CV_16SC2 pair, the form cv::remap reads fastest,
    // so the remap is timed without that conversion.
    cv::convertMaps(map, cv::Mat(), maps.map1, maps.map2, CV_16SC2);
    return maps;
}

// The weights sum to one (41/9 − 4·8/9 = 9/9), so a flat area keeps its value; the floor filters
// with it.
const cv::Mat& sharpeningKernel()
{
    static const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -8.f / 9, 0, -8.f / 9, 41.f / 9, -8.f / 9, 0,
                                   -8.f / 9, 0);
    return kernel;
}

// The engine writes its progress lines to standard output, and the cascade
// strategy logs to standard error, on every run: kept out of the table.
class Quiet {
public:
    // Both streams are flushed before the descriptors are swapped, so text buffered before the
    // redirect still reaches the terminal.
    Quiet()
    {
        std::fflush(nullptr);
        std::cout.flush();
        saved_[0] = ::dup(1);
        // Copies of descriptors 1 and 2, kept to put them back in the destructor.
        saved_[1] = ::dup(2);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::close(devnull);
    }
    // Flushed first so that what was buffered while quiet goes to /dev/null, not to the restored
    // table.
    ~Quiet()
    {
        std::fflush(nullptr);
        std::cout.flush();
        ::dup2(saved_[0], 1);
        ::dup2(saved_[1], 2);
        ::close(saved_[0]);
        ::close(saved_[1]);
    }
    // A copy would restore and close the same saved descriptors twice.
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int saved_[2] = {-1, -1};
};

// Skips the benchmark with an error when the cached conversion tracked no face; callers then
// return before their timing loop.
bool needsFaces(benchmark::State& state, const Faces& f)
{
    if (f.tracked.empty()) {
        state.SkipWithError("no face tracked in the sample (is the trained tracker in the bundle?)");
        return false;
    }
    return true;
}

// ---- benchmarks -------------------------------------------------------------------

// One conversion as the app runs it; false when it returned nothing.
bool convertOnce(size_t p) { return TavroIO::ExecuteTavro(photos()[p].picture, nullptr) != nullptr; }

// The floor of one conversion: what any implementation must do for this
// photo with this strategy.
struct Floor {
    const Faces& faces;
    const cv::Mat& rgbx;
    // Built for the working size, the same size the floor's resize gives.
    RemapMaps maps;
    // Kept across runs so that OpenCV can reuse their buffers after the first run.
    cv::Mat working, filtered, three, remapped;

    // facesOf may build the Faces here, so that cost falls outside the timed loop.
    Floor(size_t p, size_t s)
        : faces(facesOf(p, s)), rgbx(photos()[p].rgbx), maps(remapMaps(faces.working.size()))
    {
    }

    void runOnce()
    {
        // The cascade is loaded on every run, since the floor counts its load.
        cv::CascadeClassifier cascade(tavro::haarcascade_path());
        benchmark::DoNotOptimize(cascade.empty());
        // Resized only when the photo is over the limit, to the size limit_size gave; for the
        // whole 1.2MP sample (1,199,025 pixels, under the limit) working just shares rgbx.
        if (rgbx.total() > size_t(tavro::max_working_pixels))
            cv::resize(rgbx, working, faces.working.size(), 0, 0, cv::INTER_LINEAR);
        else
            working = rgbx;
        std::vector<cv::Rect> rects;
        // One detection over the working picture, then one over each region copy, so the floor's
        // count of detections follows the regions found for this photo and strategy.
        DetectHelper::createDetector()->faceDetectWithFace(&working, &rects);
        for (const cv::Mat& region : faces.regionCopies) {
            std::vector<cv::Rect> inRegion;
            DetectHelper::createDetector()->faceDetectWithFace(&region, &inRegion);
        }
        cv::filter2D(working, filtered, -1, sharpeningKernel());
        // The drop to three channels buildFaces makes before the warp, before a single remap.
        cv::cvtColor(filtered, three, cv::COLOR_RGBA2RGB);
        cv::remap(three, remapped, maps.map1, maps.map2, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(remapped.data);
    }
};

// Wall-clock milliseconds on the steady clock, which never goes back.
double millisecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The faces counter comes from the cached Faces, not from the timed runs.
void conversion(benchmark::State& state, size_t p, size_t s)
{
    useStrategy(kStrategies[s]);
    const Quiet quiet;
    for (auto _ : state)
        if (!convertOnce(p)) {
            state.SkipWithError("the conversion returned nothing");
            break;
        }
    state.counters["faces"] = double(facesOf(p, s).tracked.size());
}

void floorWork(benchmark::State& state, size_t p, size_t s)
{
    useStrategy(kStrategies[s]);
    const Quiet quiet;
    // Built before the loop so its setup is not timed.
    Floor floor(p, s);
    for (auto _ : state)
        floor.runOnce();
}

// Conversion and floor in turns within each iteration, so that a change in
// the machine's load touches both alike; the ratio of their sums is the
// figure to read.
void conversionOverFloor(benchmark::State& state, size_t p, size_t s)
{
    useStrategy(kStrategies[s]);
    const Quiet quiet;
    Floor floor(p, s);
    double conversionMs = 0, floorMs = 0;
    for (auto _ : state) {
        bool converted = true;
        // Checked only after both parts are timed, so a failing iteration still records both
        // times.
        conversionMs += millisecondsOf([&] { converted = convertOnce(p); });
        floorMs += millisecondsOf([&] { floor.runOnce(); });
        state.SetIterationTime((conversionMs + floorMs) / 1000.0);
        if (!converted) {
            state.SkipWithError("the conversion returned nothing");
            return;
        }
    }
    // Per-iteration means; the ratio is of the sums, so 130 ms of conversion over 100 ms of floor
    // gives 1.30, which printRatios counts as met against its 1.3 target.
    const double n = double(state.iterations());
    state.counters["conversion_ms"] = conversionMs / n;
    state.counters["floor_ms"] = floorMs / n;
    state.counters["ratio"] = conversionMs / floorMs;
    state.counters["faces"] = double(facesOf(p, s).tracked.size());
}

// The tool's whole job: file in, file out.
void fileToFile(benchmark::State& state, size_t p, size_t s)
{
    // Each run decodes the JPEG file, converts it and writes one output JPEG that every iteration
    // overwrites.
    useStrategy(kStrategies[s]);
    const Quiet quiet;
    const std::string out = (scratch() / "out.jpg").string();
    for (auto _ : state) {
        const UIImagePtr result = TavroIO::ExecuteTavro(ImageIO::readImage(photos()[p].jpeg), nullptr);
        if (!result) {
            state.SkipWithError("the conversion returned nothing");
            break;
        }
        ImageIO::writeImage(result, out, ImageIO::ImageFormat::JPEG);
    }
}

void decode(benchmark::State& state, size_t p)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageIO::readImage(photos()[p].jpeg));
}

void bridge(benchmark::State& state, size_t p)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TavroIO::cvMatFromUIImage(photos()[p].picture).data);
}

void sizeLimit(benchmark::State& state, size_t p)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(tavro::limit_size(photos()[p].rgbx).data);
}

void cascadeLoad(benchmark::State& state)
{
    for (auto _ : state) {
        cv::CascadeClassifier cascade(tavro::haarcascade_path());
        benchmark::DoNotOptimize(cascade.empty());
    }
}

void detection(benchmark::State& state, size_t p, size_t s)
{
    useStrategy(kStrategies[s]);
    const Quiet quiet;
    // The detector is built once on the cached working picture; only detect_people is timed.
    tavro::people_detector detector(facesOf(p, s).working);
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.detect_people());
}

void regionCopies(benchmark::State& state, size_t p, size_t s)
{
    // Times the clone of each region buildFaces copied, from the same working picture.
    const Faces& f = facesOf(p, s);
    for (auto _ : state)
        for (const cv::Rect& rect : f.regionRects)
            benchmark::DoNotOptimize(f.working(rect).clone().data);
}

void trackerParse(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(tavro::read_checked_tracker(tavro::tracker_file_path()));
}

// Refits a copy of the first fresh model each iteration, so the copy is timed with the fit.
void perFaceFit(benchmark::State& state, size_t p, size_t s)
{
    useStrategy(kStrategies[s]);
    const Quiet quiet;
    const Faces& f = facesOf(p, s);
    if (!needsFaces(state, f))
        return;
    for (auto _ : state) {
        tavro::face_model model = f.fresh.front();
        benchmark::DoNotOptimize(tavro::track_face(model));
    }
}

void edits(benchmark::State& state, size_t p, size_t s)
{
    const Faces& f = facesOf(p, s);
    if (!needsFaces(state, f))
        return;
    // Fitted once outside the loop, and quietly, so only the copy and the two edits are timed.
    tavro::face_model fitted = f.fresh.front();
    {
        const Quiet quiet;
        tavro::track_face(fitted);
    }
    for (auto _ : state) {
        tavro::face_model model = fitted;
        tavro::apply_pair_edit(model, 0.85, 0.6);
        tavro::apply_chain_edit(model, 1.1, 1.05);
        benchmark::DoNotOptimize(model.edited_points.data());
    }
}

void sharpening(benchmark::State& state, size_t p, size_t s)
{
    // Sharpens the working picture, before the drop to three channels.
    const Faces& f = facesOf(p, s);
    for (auto _ : state)
        benchmark::DoNotOptimize(tavro::sharpen(f.working).data);
}

// The warp and a remap of the same picture in turns, as above.
void warpOverRemap(benchmark::State& state, size_t p, size_t s)
{
    const Faces& f = facesOf(p, s);
    if (!needsFaces(state, f))
        return;
    // Each iteration warps a copy of this model, so every warp starts from the same points.
    tavro::warpable model(f.sharpened3);
    model.points = f.from;
    model.edited_points = f.to;
    const RemapMaps maps = remapMaps(f.sharpened3.size());
    cv::Mat out;
    double warpMs = 0, remapMs = 0;
    for (auto _ : state) {
        tavro::warpable copy = model;
        warpMs += millisecondsOf([&] { benchmark::DoNotOptimize(copy.warp(0, 10).data); });
        remapMs += millisecondsOf([&] {
            cv::remap(f.sharpened3, out, maps.map1, maps.map2, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        });
        state.SetIterationTime((warpMs + remapMs) / 1000.0);
    }
    const double n = double(state.iterations());
    state.counters["warp_ms"] = warpMs / n;
    state.counters["remap_ms"] = remapMs / n;
    state.counters["ratio"] = warpMs / remapMs;
}

void encode(benchmark::State& state, size_t p, ImageIO::ImageFormat format)
{
    // Always the first strategy's picture, so the encoders' input does not depend on the strategy.
    const cv::Mat& picture = facesOf(p, 0).sharpened3;
    const std::string out = (scratch() / (format == ImageIO::ImageFormat::PNG ? "e.png" : "e.jpg")).string();
    for (auto _ : state)
        ImageIO::writeImage(picture, out, format);
}

// ---- registration ------------------------------------------------------------------

const char* const kThreadNames[] = {"default", "1"};

// Wraps body so that each run holds an OpenCvThreadScope, given true only for t == 1, the setting
// kThreadNames labels "1"; every benchmark runs for at least half a second.
template <class F>
benchmark::internal::Benchmark* add(const std::string& name, int threads, F body)
{
    return benchmark::RegisterBenchmark(name.c_str(),
                                        [body, threads](benchmark::State& state) {
                                            const OpenCvThreadScope scope(threads == 1);
                                            body(state);
                                        })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
}

template <class F>
void addTimed(const std::string& name, int threads, F body)
{
    // Wall-clock time rather than the main thread's CPU time, so work on OpenCV's worker threads
    // is counted.
    add(name, threads, body)->UseRealTime();
}

// Paired benchmarks time their two parts themselves.
template <class F>
void addPaired(const std::string& name, int threads, F body)
{
    // The times given to SetIterationTime are used, and the three-second minimum replaces the half
    // second add sets.
    add(name, threads, body)->UseManualTime()->MinTime(3.0);
}

void registerAll()
{
    using ImageIO::ImageFormat;
    // t is both the index into kThreadNames and the value add passes to the thread scope.
    for (int t = 0; t < 2; ++t) {
        const std::string threads = std::string("/threads:") + kThreadNames[t];
        // The one-face photos get only the paired conversion benchmark; the whole-sample photos
        // get every per-photo benchmark below.
        for (size_t p = kWholeSample; p < photos().size(); ++p)
            for (size_t s = 0; s < 2; ++s)
                addPaired("conversion_over_floor/" + photos()[p].name + "/" + kStrategies[s].name + threads,
                          t, [p, s](benchmark::State& st) { conversionOverFloor(st, p, s); });
        for (size_t p = 0; p < kWholeSample; ++p) {
            const std::string photo = "/" + photos()[p].name;
            for (size_t s = 0; s < 2; ++s) {
                const std::string tail = photo + "/" + kStrategies[s].name + threads;
                addPaired("conversion_over_floor" + tail, t,
                          [p, s](benchmark::State& st) { conversionOverFloor(st, p, s); });
                addTimed("conversion" + tail, t, [p, s](benchmark::State& st) { conversion(st, p, s); });
                addTimed("floor" + tail, t, [p, s](benchmark::State& st) { floorWork(st, p, s); });
                addTimed("file_to_file" + tail, t, [p, s](benchmark::State& st) { fileToFile(st, p, s); });
                addTimed("stage:detection" + tail, t, [p, s](benchmark::State& st) { detection(st, p, s); });
                addTimed("stage:per_face_fit" + tail, t,
                         [p, s](benchmark::State& st) { perFaceFit(st, p, s); });
            }
            addTimed("stage:decode" + photo + threads, t, [p](benchmark::State& st) { decode(st, p); });
            addTimed("stage:bridge" + photo + threads, t, [p](benchmark::State& st) { bridge(st, p); });
            addTimed("stage:size_limit" + photo + threads, t,
                     [p](benchmark::State& st) { sizeLimit(st, p); });
        }
        // Past the size limit both photos give the same working picture.
        const std::string one = "/1.2MP/system" + threads;
        // Registered once per thread setting, on the whole 1.2MP photo with the system strategy.
        addTimed("stage:cascade_load" + threads, t, [](benchmark::State& st) { cascadeLoad(st); });
        addTimed("stage:region_copies" + one, t, [](benchmark::State& st) { regionCopies(st, 0, 0); });
        addTimed("stage:tracker_parse" + threads, t, [](benchmark::State& st) { trackerParse(st); });
        addTimed("stage:edits" + one, t, [](benchmark::State& st) { edits(st, 0, 0); });
        addTimed("stage:sharpening" + one, t, [](benchmark::State& st) { sharpening(st, 0, 0); });
        addPaired("warp_over_remap" + one, t, [](benchmark::State& st) { warpOverRemap(st, 0, 0); });
        addTimed("stage:encode_png" + one, t, [](benchmark::State& st) { encode(st, 0, ImageFormat::PNG); });
        addTimed("stage:encode_jpeg" + one, t,
                 [](benchmark::State& st) { encode(st, 0, ImageFormat::JPEG); });
    }
}

// ---- ratios --------------------------------------------------------------------------

// Keeps the paired benchmarks' counters while the console shows the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints as usual, then keeps each completed iteration run's counters under its registered
    // name, the key printRatio looks up; error runs and aggregates are left out.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                counters[run.run_name.function_name] = run.counters;
    }
    std::map<std::string, benchmark::UserCounters> counters;
};

void printRatio(const RatioReporter& r, const std::string& name, const char* over, const char* under,
                double target)
{
    // A name is missing when its benchmark was filtered out or skipped with an error.
    const auto found = r.counters.find(name);
    if (found == r.counters.end()) {
        std::printf("  %-52s   n/a (not measured)\n", name.c_str());
        return;
    }
    const benchmark::UserCounters& c = found->second;
    const double ratio = c.at("ratio").value;
    std::printf("  %-52s %6.2fx  (%8.1f ms / %8.1f ms)  target %.1fx: %s\n", name.c_str(), ratio,
                c.at(over).value, c.at(under).value, target, ratio <= target ? "met" : "MISSED");
}

// Prints a line for every photo, strategy and thread setting of conversion_over_floor, so names
// never registered show as not measured.
void printRatios(const RatioReporter& r)
{
    std::printf("\nRatios (real time, measured in turns)\n");
    for (const char* threads : kThreadNames)
        for (const Photo& photo : photos())
            for (const Strategy& s : kStrategies)
                printRatio(r, "conversion_over_floor/" + photo.name + "/" + s.name + "/threads:" + threads,
                           "conversion_ms", "floor_ms", 1.3);
    for (const char* threads : kThreadNames)
        printRatio(r, std::string("warp_over_remap/1.2MP/system/threads:") + threads, "warp_ms", "remap_ms",
                   2.0);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Returns 1 when arguments are left over after the library has taken its own flags.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Registration builds the photos, so they are made even when a filter selects no benchmark.
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    // Removes the folder with the photos and the encoders' output.
    fs::remove_all(scratch(), ignored);
    return 0;
}
