#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace tavro_training {

// Everything the tracker data file holds, in the reader's terms.
struct tracker_data {
    std::string fname;              // a description; the app never reads it
    cv::Vec3f offset{0, 0, 1};      // initialiser offsets, in face widths
    cv::Mat detector_reference;     // 2n x 1, CV_32F
    cv::Mat V, e;                   // 2n x K and K x 1, CV_32F
    cv::Mat C;                      // m x 2, CV_32S
    cv::Mat patch_reference;        // 2n x 1, CV_32F
    std::vector<cv::Mat> templates; // n of them, CV_32F
};

// The YAML storage document of the tracker data file. Values are written
// with only the digits each matrix needs (templates are integers already),
// which keeps the file small and quick to parse; the same data always gives
// the same text.
std::string tracker_yaml(const tracker_data& data);

// Writes tracker_yaml(data) to path; throws std::runtime_error on failure.
void write_tracker_file(const tracker_data& data, const std::string& path);

} // namespace tavro_training
