/*
 * Builds the linear shape model. Shapes are centred, scaled to unit norm and aligned onto a mean
 * by repeated Procrustes passes. A basis for the mean's similarity transforms is orthonormalised,
 * and the residuals outside it give the principal modes; the two are joined and orthonormalised
 * again into V. Each non-rigid parameter's variance relative to the scale parameter fills e, and
 * the mean rescaled to the wanted width becomes the reference. Shapes stay 2n x 1 CV_64F columns,
 * x and y interleaved.
 */
#include "shape_trainer.h"

#include <cmath>
#include <stdexcept>

namespace tavro_training {
namespace {

cv::Mat to_column(const std::vector<cv::Point2f>& shape)
{
    cv::Mat col(int(shape.size()) * 2, 1, CV_64F);
    for (size_t i = 0; i < shape.size(); ++i) {
        col.at<double>(int(2 * i)) = shape[i].x;
        col.at<double>(int(2 * i + 1)) = shape[i].y;
    }
    return col;
}

void centre(cv::Mat& col)
{
    const int n = col.rows / 2;
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        mx += col.at<double>(2 * i);
        my += col.at<double>(2 * i + 1);
    }
    mx /= n;
    my /= n;
    for (int i = 0; i < n; ++i) {
        col.at<double>(2 * i) -= mx;
        col.at<double>(2 * i + 1) -= my;
    }
}

// The column rotated by a quarter turn: (x, y) -> (-y, x).
cv::Mat quarter_turn(const cv::Mat& col)
{
    cv::Mat out(col.size(), CV_64F);
    for (int i = 0; i < col.rows / 2; ++i) {
        out.at<double>(2 * i) = -col.at<double>(2 * i + 1);
        out.at<double>(2 * i + 1) = col.at<double>(2 * i);
    }
    return out;
}

// The least-squares similarity image of a centred shape on a centred target.
cv::Mat align_to(const cv::Mat& shape, const cv::Mat& target)
{
    const cv::Mat turned = quarter_turn(shape);
    const double d = shape.dot(shape);
    // shape and turned are orthogonal and of equal norm, so each coefficient is a plain projection
    // over d. A target equal to the shape turned by a quarter gives a = 0 and b = 1.
    const double a = shape.dot(target) / d, b = turned.dot(target) / d;
    return a * shape + b * turned;
}

cv::Mat rigid_basis(const cv::Mat& mean)
{
    const int n = mean.rows / 2;
    cv::Mat R(mean.rows, 4, CV_64F, cv::Scalar(0));
    // Column 0 scales the mean, column 1 turns it (to first order), and columns 2 and 3 translate
    // in x and y; every similarity of the mean lies in their span.
    mean.copyTo(R.col(0));
    quarter_turn(mean).copyTo(R.col(1));
    for (int i = 0; i < n; ++i) {
        R.at<double>(2 * i, 2) = 1.0;
        R.at<double>(2 * i + 1, 3) = 1.0;
    }
    return R;
}

// Modified Gram-Schmidt over the columns, in place.
void orthonormalise(cv::Mat& B)
{
    // v is a header into B, so each update lands in B. Projections onto earlier columns are
    // removed from the updated v one at a time, which is the modified form.
    for (int k = 0; k < B.cols; ++k) {
        cv::Mat v = B.col(k);
        for (int j = 0; j < k; ++j)
            v -= B.col(j).dot(v) * B.col(j);
        v /= cv::norm(v);
    }
}

// Eigenvectors of the residual covariance, enough of them to keep the
// given share of its variance, as columns.
cv::Mat variation_modes(const std::vector<cv::Mat>& residuals, double kept)
{
    const int dim = residuals.front().rows;
    cv::Mat cov(dim, dim, CV_64F, cv::Scalar(0));
    for (const cv::Mat& r : residuals)
        cov += r * r.t();
    cov /= double(residuals.size());
    cv::Mat values, vectors;
    // For a symmetric matrix, cv::eigen gives eigenvalues in descending order and eigenvectors as
    // rows, hence the rowRange and the transpose.
    cv::eigen(cov, values, vectors);
    const double total = cv::sum(values)[0];
    double acc = 0;
    int count = 0;
    // Takes modes, largest first, until their sum reaches the kept share: values 6, 3, 1 with 0.95
    // keep all three (9 < 9.5), and with 0.9 keep two.
    while (count < values.rows && acc < kept * total)
        acc += values.at<double>(count++);
    return vectors.rowRange(0, count).t();
}

cv::Mat relative_variances(const cv::Mat& V, const std::vector<cv::Mat>& aligned)
{
    cv::Mat e(V.cols, 1, CV_64F, cv::Scalar(0));
    for (const cv::Mat& y : aligned) {
        // p holds the aligned shape's coordinates in V. Dividing by p[0], its size along the mean,
        // makes each non-rigid parameter relative to scale.
        const cv::Mat p = V.t() * y;
        const double scale = p.at<double>(0);
        for (int k = 4; k < V.cols; ++k)
            e.at<double>(k) += std::pow(p.at<double>(k) / scale, 2);
    }
    e /= double(aligned.size());
    // The four rigid entries get the -1 marker instead of a variance.
    e.rowRange(0, 4).setTo(-1.0);
    return e;
}

} // namespace

std::vector<cv::Mat> procrustes_align(const std::vector<std::vector<cv::Point2f>>& shapes, cv::Mat& mean,
                                      int iterations)
{
    if (shapes.size() < 2 || shapes.front().size() < 3)
        throw std::invalid_argument("procrustes_align: needs two shapes of three points");
    std::vector<cv::Mat> cols;
    cv::Mat average(int(shapes.front().size()) * 2, 1, CV_64F, cv::Scalar(0));
    for (const auto& s : shapes) {
        if (s.size() != shapes.front().size())
            throw std::invalid_argument("procrustes_align: shapes differ in point count");
        cv::Mat c = to_column(s);
        centre(c);
        // Unit norm removes size, so every shape weighs the same in the mean.
        c /= cv::norm(c);
        average += c;
        cols.push_back(c);
    }
    mean = average / cv::norm(average);
    std::vector<cv::Mat> aligned(cols.size());
    // Each pass aligns every shape onto the current mean and forms the next mean from their sum;
    // with zero iterations the first average stays the mean.
    for (int it = 0; it < iterations; ++it) {
        cv::Mat sum(mean.size(), CV_64F, cv::Scalar(0));
        for (size_t j = 0; j < cols.size(); ++j) {
            aligned[j] = align_to(cols[j], mean);
            sum += aligned[j];
        }
        // Held to the plain average's orientation so that the mean stays
        // upright instead of drifting.
        cv::Mat next = align_to(sum, average);
        next /= cv::norm(next);
        const double change = cv::norm(next - mean);
        mean = next;
        // Stops early once the mean moves by less than 1e-12.
        if (change < 1e-12)
            break;
    }
    // Realigned onto the final mean so that the returned shapes match it.
    for (size_t j = 0; j < cols.size(); ++j)
        aligned[j] = align_to(cols[j], mean);
    return aligned;
}

trained_shape train_shape_model(const std::vector<std::vector<cv::Point2f>>& shapes,
                                const shape_training_settings& settings)
{
    cv::Mat mean;
    const std::vector<cv::Mat> aligned = procrustes_align(shapes, mean, settings.procrustes_iterations);
    cv::Mat R = rigid_basis(mean);
    // The mean is centred and of unit norm, so columns 0 and 1 are already orthonormal and
    // orthogonal to the translations; this mainly brings the translation columns to unit length.
    orthonormalise(R);
    std::vector<cv::Mat> residuals;
    for (const cv::Mat& y : aligned)
        residuals.push_back(y - R * (R.t() * y));
    cv::Mat V;
    cv::hconcat(R, variation_modes(residuals, settings.kept_variance), V);
    // Gram-Schmidt leaves earlier columns as they are, so the rigid columns stay first and
    // unchanged.
    orthonormalise(V);

    trained_shape model;
    V.convertTo(model.V, CV_32F);
    cv::Mat e = relative_variances(V, aligned);
    // Scales only the non-rigid variances, leaving the -1 markers alone.
    e.rowRange(4, e.rows) *= settings.variance_scale;
    e.convertTo(model.e, CV_32F);
    double min_x = 0, max_x = 0;
    // Reshaping to n x 2 puts the x values in column 0. A mean spanning x from -0.3 to 0.3 with
    // width 70 is scaled by 70 / 0.6, about 116.7.
    cv::Mat xs = mean.reshape(1, mean.rows / 2).col(0);
    cv::minMaxLoc(xs, &min_x, &max_x);
    cv::Mat reference = mean * (settings.reference_width / (max_x - min_x));
    reference.convertTo(model.reference, CV_32F);
    return model;
}

} // namespace tavro_training
