#pragma once

#include <vector>

// Where the landmark groups that the edits move stand among the tracker
// model's points. The face model reads its groups here, and the trainer lays
// the labelled points out to match, so the two cannot drift apart.
namespace tavro {

// A run of consecutive landmark indices.
struct landmark_group {
    int first;
    int count;
};

// The eye on the far side from the outline's first point: outer corner,
// three points along the upper lid, inner corner, three along the lower lid.
// The pair edit's group a.
constexpr landmark_group pair_a_group{40, 8};
// The eye on the side of the outline's first point, laid out the same way.
// The pair edit's group b.
constexpr landmark_group pair_b_group{32, 8};
// The face outline, from one side round the chin to the other. The chain
// that the chain edit widens.
constexpr landmark_group chain_group{0, 19};

// The group's indices in ascending order.
std::vector<int> indices_of(landmark_group group);

} // namespace tavro
