#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace tavro_training {

// A dense polyline of a centripetal Catmull-Rom spline through the given
// points: `steps` samples per span. Open curves reach from the first to the
// last point; closed curves return to the first point. Every control point is
// among the samples: control point k is sample k * steps.
std::vector<cv::Point2f> catmull_rom(const std::vector<cv::Point2f>& control, int steps, bool closed);

// `count` points spread evenly by arc length along a polyline, the first
// and the last being the polyline's ends (count >= 2).
std::vector<cv::Point2f> resample_evenly(const std::vector<cv::Point2f>& polyline, int count);

} // namespace tavro_training
