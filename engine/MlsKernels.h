#pragma once

#include <opencv2/core.hpp>

// The two inner loops of the grid warper (ImgWarp_MLS): the similarity solve
// along one row of grid nodes, and the rendering of one band of output cells.
// Both work on several nodes or pixels at once where the processor allows it;
// every lane repeats the scalar arithmetic operation for operation, so the
// results are the same to the bit on every machine.
namespace mls {

struct NodeRow {
    const cv::Point2d* targets;
    const cv::Point2d* sources;
    int pointCount; // at least 2
    const int* xs;  // node columns, ascending
    int xCount;
    int y;          // node row
    double* deltaX; // row y of the displacement matrices
    double* deltaY;
};

// Fills the displacements of every node of the row from the weighted
// similarity fit. Nodes that lie exactly on a target point come out as NaN or
// infinity here; the caller overwrites them with their pair's source point.
void solveNodeRow(const NodeRow& row);

struct RenderJob {
    const cv::Mat* source; // 8-bit, one or three channels, not empty
    const cv::Mat_<double>* deltaX;
    const cv::Mat_<double>* deltaY;
    int gridSpacing;
    double ratio;
    cv::Mat* out; // preallocated, the deltas' size, the source's type
};

// Renders the cell rows (bands) [firstBand, endBand): band b covers output
// rows from b * gridSpacing.
void renderBands(const RenderJob& job, int firstBand, int endBand);

} // namespace mls
