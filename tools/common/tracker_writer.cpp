/*
 * Writes the tracker's data as OpenCV-style YAML text. check makes sure the models agree on the
 * point count, and tracker_yaml lays out the detector, smodel and pmodel sections at three spaces
 * per level. write_matrix writes each matrix as an !!opencv-matrix node, and write_tracker_file
 * saves the text. Floats go through %g with a fixed count of significant digits per matrix.
 */
#include "tracker_writer.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavro_training {
namespace {

std::string number(double v, int digits)
{
    if (v == 0)
        return "0"; // also for -0, which reads back the same
    char buf[32];
    // digits is the count of significant digits; %g drops trailing zeros and switches to exponent
    // form for large or small magnitudes.
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

std::string pad(int depth) { return std::string(size_t(3 * depth), ' '); }

void write_matrix(std::ostream& out, int depth, const std::string& key, const cv::Mat& m, int digits)
{
    const bool ints = m.type() == CV_32S;
    if (!ints && m.type() != CV_32F)
        throw std::invalid_argument("tracker file: matrix " + key + " is neither float nor int");
    out << pad(depth) << key << ": !!opencv-matrix\n"
        << pad(depth + 1) << "rows: " << m.rows << "\n"
        << pad(depth + 1) << "cols: " << m.cols << "\n"
        << pad(depth + 1) << "dt: " << (ints ? "i" : "f") << "\n"
        << pad(depth + 1) << "data: [";
    // Values are read by flat index, which needs contiguous storage, so a non-contiguous view is
    // copied first.
    const cv::Mat c = m.isContinuous() ? m : m.clone();
    const size_t total = c.total();
    for (size_t k = 0; k < total; ++k) {
        // Sixteen values per line, with continuation lines indented one level deeper than the
        // keys.
        if (k > 0)
            out << (k % 16 == 0 ? ",\n" + pad(depth + 2) : ", ");
        out << (ints ? std::to_string(c.ptr<int>()[k]) : number(c.ptr<float>()[k], digits));
    }
    out << "]\n";
}

void check(const tracker_data& d)
{
    const int n2 = d.V.rows;
    // For n points, V and both references need 2n rows, there must be one template per point, and
    // e needs one entry per column of V: 66 points need 132 rows and 66 templates.
    if (n2 == 0 || n2 % 2 != 0 || d.detector_reference.rows != n2 || d.patch_reference.rows != n2
        || int(d.templates.size()) * 2 != n2 || d.e.rows != d.V.cols)
        throw std::invalid_argument("tracker file: the models disagree on their sizes");
}

} // namespace

std::string tracker_yaml(const tracker_data& d)
{
    check(d);
    std::ostringstream out;
    // The %YAML:1.0 directive is the header OpenCV's FileStorage reads YAML by.
    out << "%YAML:1.0\n---\nft object:\n";
    out << pad(1) << "detector:\n"
        << pad(2) << "fname: \"" << d.fname << "\"\n"
        << pad(2) << "x offset: " << number(d.offset[0], 7) << "\n"
        << pad(2) << "y offset: " << number(d.offset[1], 7) << "\n"
        << pad(2) << "z offset: " << number(d.offset[2], 7) << "\n";
    write_matrix(out, 2, "reference", d.detector_reference, 6);
    out << pad(1) << "smodel:\n";
    write_matrix(out, 2, "V", d.V, 6);
    write_matrix(out, 2, "e", d.e, 6);
    // Precision 0 matters only for a float C, where %g treats it as 1; an int C ignores digits.
    write_matrix(out, 2, "C", d.C, 0);
    out << pad(1) << "pmodel:\n";
    write_matrix(out, 2, "reference", d.patch_reference, 6);
    out << pad(2) << "n_patches: " << d.templates.size() << "\n";
    for (size_t i = 0; i < d.templates.size(); ++i) {
        out << pad(2) << "patch " << i << ":\n";
        write_matrix(out, 3, "P", d.templates[i], 4);
    }
    return out.str();
}

void write_tracker_file(const tracker_data& data, const std::string& path)
{
    const std::string text = tracker_yaml(data);
    // Binary mode keeps each "\n" as written on every platform, and trunc replaces an existing
    // file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Tested after close, so failing to open, to write or to flush the last buffer all end in the
    // throw.
    if (!out)
        throw std::runtime_error("cannot write tracker file " + path);
}

} // namespace tavro_training
