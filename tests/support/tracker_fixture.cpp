/*
 * Builds a synthetic face-tracker model in OpenCV's YAML storage form, and renders pictures for
 * its patch templates. synthetic_shape lays out arcs and rings of points for the jaw, brows, nose,
 * eyes and mouth, then centres them. synthetic_tracker_document writes that shape as the detector
 * reference, a six-column orthonormal shape basis, a chain of connections and one patch per
 * landmark. tracker_document writes a loaded tracker's fields under the same keys in the same
 * order. render_landmark_dots draws dark Gaussian dots at given points.
 */
#include "tracker_fixture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace tavro_test {

namespace {

constexpr float pi = 3.14159265358979f;
// Standard deviation of each template dot, in template pixels.
constexpr float dot_sigma_units = 2.f;

void add_arc(std::vector<cv::Point2f>& pts, int count, cv::Point2f centre, cv::Size2f radius, float from,
             float to)
{
    for (int i = 0; i < count; i++) {
        // Points are spread evenly from `from` to `to`, both ends included, and a single point
        // sits at `from` without a division by zero; e.g. count 17 from 0.98π to 0.02π steps by
        // -0.06π.
        const float t = count == 1 ? from : from + (to - from) * i / (count - 1);
        pts.emplace_back(centre.x + radius.width * std::cos(t), centre.y + radius.height * std::sin(t));
    }
}

void add_ring(std::vector<cv::Point2f>& pts, int count, cv::Point2f centre, cv::Size2f radius)
{
    for (int i = 0; i < count; i++) {
        // The ring starts at angle π, its left-most point, and goes round once without repeating
        // the start; e.g. count 6 steps by π/3.
        const float t = pi + 2.f * pi * i / count;
        pts.emplace_back(centre.x + radius.width * std::cos(t), centre.y + radius.height * std::sin(t));
    }
}

cv::Mat shape_column(const std::vector<cv::Point2f>& pts, float scale)
{
    // A Mat over the points is n x 1 with two channels; reshaping to one channel and 2n rows gives
    // the column x0, y0, x1, y1, ...
    return cv::Mat(pts).reshape(1, 2 * static_cast<int>(pts.size())).clone() * scale;
}

// Similarity modes (scale-rotation pair and the two translations) followed
// by two random deformation modes, all orthonormal.
cv::Mat shape_basis(const std::vector<cv::Point2f>& shape)
{
    const int n = static_cast<int>(shape.size());
    cv::Mat V(2 * n, 6, CV_32F);
    for (int i = 0; i < n; i++) {
        // Column 0 is the shape itself (scaling), column 1 the shape turned by 90 degrees
        // (rotation), columns 2 and 3 unit shifts in x and in y.
        V.at<float>(2 * i, 0) = shape[i].x;
        V.at<float>(2 * i + 1, 0) = shape[i].y;
        V.at<float>(2 * i, 1) = -shape[i].y;
        V.at<float>(2 * i + 1, 1) = shape[i].x;
        V.at<float>(2 * i, 2) = 1.f;
        V.at<float>(2 * i + 1, 2) = 0.f;
        V.at<float>(2 * i, 3) = 0.f;
        V.at<float>(2 * i + 1, 3) = 1.f;
    }
    // The fixed seed makes the two deformation columns the same on every run.
    cv::RNG rng(48);
    rng.fill(V.colRange(4, 6), cv::RNG::UNIFORM, -1.0, 1.0);
    // Gram-Schmidt: each column loses its projections on the earlier unit columns, then is
    // normalised. Column 1 is already orthogonal to column 0, and the centred shape is orthogonal
    // to both shifts, so the first four columns are only scaled.
    for (int k = 0; k < V.cols; k++) {
        cv::Mat col = V.col(k);
        for (int j = 0; j < k; j++)
            col -= V.col(j).dot(col) * V.col(j);
        col /= cv::norm(col);
    }
    return V;
}

cv::Mat connections(int n)
{
    // n landmarks give n - 1 pairs (i, i + 1): a chain with no closing edge.
    cv::Mat C(n - 1, 2, CV_32S);
    for (int i = 0; i + 1 < n; i++) {
        C.at<int>(i, 0) = i;
        C.at<int>(i, 1) = i + 1;
    }
    return C;
}

cv::Mat dot_template(int size)
{
    cv::Mat P(size, size, CV_32F);
    // The window's centre; for size 11 it is 5, so the dot peaks at the middle pixel.
    const float c = (size - 1) * 0.5f;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const float r2 = (x - c) * (x - c) + (y - c) * (y - c);
            // Negative values make a dark dot: -1 at the centre, about -0.61 two pixels away (r2 =
            // 4, exp(-4/8)).
            P.at<float>(y, x) = -std::exp(-r2 / (2.f * dot_sigma_units * dot_sigma_units));
        }
    return P;
}

} // namespace

std::vector<cv::Point2f> synthetic_shape(int landmarks)
{
    std::vector<cv::Point2f> pts;
    add_arc(pts, 17, {0.f, -0.02f}, {0.42f, 0.42f}, pi * 0.98f, pi * 0.02f); // jaw, via the chin
    add_arc(pts, 5, {-0.2f, -0.2f}, {0.12f, 0.06f}, pi * 1.1f, pi * 1.9f);   // brows
    add_arc(pts, 5, {0.2f, -0.2f}, {0.12f, 0.06f}, pi * 1.1f, pi * 1.9f);
    add_arc(pts, 4, {0.f, -0.12f}, {0.f, 0.f}, 0.f, 0.f); // nose bridge
    // The four nose-bridge points all start at (0, -0.12); this shifts them down by 0, 0.05, 0.1
    // and 0.15, making a vertical line.
    for (int i = 0; i < 4; i++)
        pts[pts.size() - 4 + i].y += 0.05f * i;
    add_arc(pts, 5, {0.f, 0.06f}, {0.08f, 0.03f}, pi * 0.9f, pi * 0.1f); // nose base
    add_ring(pts, 6, {-0.19f, -0.1f}, {0.07f, 0.03f});                   // eyes
    add_ring(pts, 6, {0.19f, -0.1f}, {0.07f, 0.03f});
    // The parts above make exactly 48 points (17 + 5 + 5 + 4 + 5 + 6 + 6). Extra landmarks go
    // round the mouth, and a smaller count is cut off by the resize.
    if (landmarks > 48)
        add_ring(pts, landmarks - 48, {0.f, 0.22f}, {0.13f, 0.05f}); // mouth
    pts.resize(static_cast<size_t>(landmarks));

    // Subtracting the mean puts the centroid at the origin, which the basis relies on for the
    // shape column to be orthogonal to the shifts.
    cv::Point2f centroid(0.f, 0.f);
    for (const cv::Point2f& q : pts)
        centroid += q;
    centroid *= 1.f / static_cast<float>(pts.size());
    for (cv::Point2f& q : pts)
        q -= centroid;
    return pts;
}

std::string synthetic_tracker_document(const tracker_fixture_options& options)
{
    const std::vector<cv::Point2f> shape = synthetic_shape(options.landmarks);
    const int n = static_cast<int>(shape.size());
    // With MEMORY the document is built in memory and handed back by releaseAndGetString; nothing
    // is written to disk.
    cv::FileStorage fs(".yml",
                       cv::FileStorage::WRITE | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_YAML);
    fs << "ft object"
       << "{";
    fs << "detector"
       << "{"
       << "fname"
       << "synthetic"
       << "x offset" << 0.0 << "y offset" << 0.0 << "z offset" << 1.0 << "reference"
       << shape_column(shape, 1.f) << "}";
    // -1 marks the four similarity modes, which the header describes as unlimited; the two
    // deformation modes get 1e-4.
    const cv::Mat e = (cv::Mat_<float>(6, 1) << -1.f, -1.f, -1.f, -1.f, 1e-4f, 1e-4f);
    fs << "smodel"
       << "{"
       << "V" << shape_basis(shape) << "e" << e << "C" << connections(n) << "}";
    fs << "pmodel"
       << "{"
       << "reference" << shape_column(shape, options.reference_width) << "n_patches" << n;
    // Every patch shares one template. All-ones templates give responses in which no position
    // stands out.
    const cv::Mat P = options.trivial_patches
        ? cv::Mat(options.patch_size, options.patch_size, CV_32F, cv::Scalar(1.f))
        : dot_template(options.patch_size);
    for (int i = 0; i < n; i++)
        fs << "patch " + std::to_string(i) << "{"
           << "P" << P << "}";
    fs << "}"
       << "}";
    return fs.releaseAndGetString();
}

std::string tracker_document(const tavro::face_tracker& tracker)
{
    cv::FileStorage fs(".yml",
                       cv::FileStorage::WRITE | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_YAML);
    // The keys and their order match synthetic_tracker_document, so a loaded and edited tracker
    // comes back in the same layout.
    const tavro::face_detector& detector = tracker.detector;
    fs << "ft object"
       << "{";
    fs << "detector"
       << "{"
       << "fname" << detector.fname << "x offset" << detector.offset[0] << "y offset" << detector.offset[1]
       << "z offset" << detector.offset[2] << "reference" << detector.reference << "}";
    fs << "smodel"
       << "{"
       << "V" << tracker.smodel.V << "e" << tracker.smodel.e << "C" << tracker.smodel.C << "}";
    fs << "pmodel"
       << "{"
       << "reference" << tracker.pmodel.reference << "n_patches" << tracker.pmodel.n_patches();
    for (size_t i = 0; i < tracker.pmodel.patches.size(); i++)
        fs << "patch " + std::to_string(i) << "{"
           << "P" << tracker.pmodel.patches[i].P << "}";
    fs << "}"
       << "}";
    return fs.releaseAndGetString();
}

void write_synthetic_tracker(const std::string& path, const tracker_fixture_options& options)
{
    std::ofstream out(path, std::ios::binary);
    out << synthetic_tracker_document(options);
    // Checked after writing, so a failed open and a failed write both throw.
    if (!out)
        throw std::runtime_error("cannot write tracker file " + path);
}

cv::Mat render_landmark_dots(cv::Size size, const std::vector<cv::Point2f>& points, float sigma)
{
    // Float background of 200. Each dot subtracts up to 150, so a lone dot's centre is 50, and
    // overlapping dots can go below 0.
    cv::Mat image(size, CV_32F, cv::Scalar(200.f));
    // Pixels beyond 4 sigma are skipped; e.g. sigma 2.5 gives reach 10, a 21 x 21 square around
    // each dot, clipped to the image.
    const int reach = static_cast<int>(std::ceil(4.f * sigma));
    for (const cv::Point2f& q : points) {
        const int x0 = std::max(0, static_cast<int>(q.x) - reach);
        const int x1 = std::min(size.width - 1, static_cast<int>(q.x) + reach);
        const int y0 = std::max(0, static_cast<int>(q.y) - reach);
        const int y1 = std::min(size.height - 1, static_cast<int>(q.y) + reach);
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) {
                const float r2 = (x - q.x) * (x - q.x) + (y - q.y) * (y - q.y);
                image.at<float>(y, x) -= 150.f * std::exp(-r2 / (2.f * sigma * sigma));
            }
    }
    cv::Mat out;
    // Converting to 8 bits saturates, so any overlap darker than 0 becomes 0.
    image.convertTo(out, CV_8U);
    return out;
}

} // namespace tavro_test
