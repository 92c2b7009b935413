/*
 * Checks that a tracker's parts agree with each other. The shape model is checked first, because
 * its V fixes the landmark count n (V.rows / 2); the detector's reference and the patch bank are
 * then checked against that n. Each check returns an empty string when its part is sound, or a
 * description of the first broken rule, so validate_tracker stops at the first problem it finds.
 */
#include "face_tracker.h"

#include "tracker_data.h"

#include <sstream>

namespace tavro {

namespace {

bool is_float_column(const cv::Mat& m, int rows)
{
    return m.type() == CV_32FC1 && m.rows == rows && m.cols == 1;
}

std::string describe(const cv::Mat& m)
{
    std::ostringstream out;
    out << m.rows << " x " << m.cols << " of type " << cv::typeToString(m.type());
    return out.str();
}

std::string check_shape_model(const shape_model& smodel)
{
    const cv::Mat& V = smodel.V;
    if (V.empty() || V.type() != CV_32FC1)
        return "smodel V must be a non-empty 2n x K CV_32F matrix, got " + describe(V);
    if (V.rows % 2 != 0)
        return "smodel V must have an even number of rows, got " + std::to_string(V.rows);
    const int n = V.rows / 2;
    if (n < min_tracker_landmarks)
        return "the model needs at least " + std::to_string(min_tracker_landmarks)
            + " landmarks, V describes " + std::to_string(n);
    // e holds one entry per column of V, so each of p's parameters has its own limit.
    if (!is_float_column(smodel.e, V.cols))
        return "smodel e must be a " + std::to_string(V.cols)
            + " x 1 CV_32F column (one row per"
              " column of V), got "
            + describe(smodel.e);
    const cv::Mat& C = smodel.C;
    // Connections are optional: an empty C passes. A present C must be m x 2 CV_32S with every
    // index naming a landmark; with n = 48, each index must lie in 0..47.
    if (C.empty())
        return "";
    if (C.type() != CV_32SC1 || C.cols != 2)
        return "smodel C must be an m x 2 CV_32S matrix, got " + describe(C);
    for (int i = 0; i < C.rows; i++) {
        for (int j = 0; j < 2; j++) {
            const int index = C.at<int>(i, j);
            if (index < 0 || index >= n)
                return "smodel C row " + std::to_string(i) + " names landmark " + std::to_string(index)
                    + ", outside 0.." + std::to_string(n - 1);
        }
    }
    return "";
}

std::string check_patches(const patch_bank& pmodel, int n)
{
    // The reference holds the x and y of every landmark, so with n = 48 it must be 96 x 1.
    if (!is_float_column(pmodel.reference, 2 * n))
        return "pmodel reference must be a " + std::to_string(2 * n) + " x 1 CV_32F column, got "
            + describe(pmodel.reference);
    if (pmodel.n_patches() != n)
        return "n_patches is " + std::to_string(pmodel.n_patches()) + " but the model has "
            + std::to_string(n) + " landmarks";
    for (int i = 0; i < n; i++) {
        const cv::Mat& P = pmodel.patches[i].P;
        if (P.empty() || P.type() != CV_32FC1)
            return "patch " + std::to_string(i) + " must hold a non-empty CV_32F template P, got "
                + describe(P);
    }
    return "";
}

} // namespace

std::string validate_tracker(const face_tracker& tracker)
{
    std::string problem = check_shape_model(tracker.smodel);
    if (!problem.empty())
        return problem;
    // n is derived only after check_shape_model has passed, so V is known to be non-empty with an
    // even row count.
    const int n = tracker.smodel.V.rows / 2;
    if (!is_float_column(tracker.detector.reference, 2 * n))
        return "detector reference must be a " + std::to_string(2 * n) + " x 1 CV_32F column, got "
            + describe(tracker.detector.reference);
    return check_patches(tracker.pmodel, n);
}

} // namespace tavro
