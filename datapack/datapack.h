// The data pack: the compiled objects and scene files that the seventeen
// effects read below the installation root, built in code.  Everything is a
// pure function of this source, so two runs give the same bytes.
#pragma once
#include <string>
#include <vector>

#include "datapack/writer.h"

namespace qbx::datapack {

// ---- the geometry every file is built around ----
//
// Projection puts a view point (x, y, z) at column -(0.8 W x) 1.4007 / z +
// W / 2 and line -(H y) 1.4007 / z + H / 2.  A flat page at depth z reaches
// the left and right edges of the picture when 0.8 x 1.4007 / z = 1/2 and
// the top and bottom when y 1.4007 / z = 1/2, so its half sizes are
// z / (2 x 0.8 x 1.4007) and z / (2 x 1.4007): always in the ratio 1.25 : 1,
// which is what keeps a W x H title undistorted on it whatever W / H is.
inline constexpr double kFocalFactor = 1.4007;
inline constexpr double kDepthShift = 3.212;  // posing adds it to every z

// Half sizes of a page that fills the picture at view depth z.
constexpr double fillHalfWidth(double z) { return z / (2.0 * 0.8 * kFocalFactor); }
constexpr double fillHalfHeight(double z) { return z / (2.0 * kFocalFactor); }

// The transition scenes work on a page of 7.2 x 5.76 units: its edges and
// the 0.72 grid that cuts it into strips and tiles are the values the scene
// variant's posing snaps to, so neighbouring pieces meet without a seam and
// the page's edges land on the picture's edges to the bit.  Such a page
// fills the picture at depth 2 x 0.8 x 3.6 x 1.4007 = 8.068032.
inline constexpr double kPageHalfWidth = 3.6;
inline constexpr double kPageHalfHeight = 2.88;
inline constexpr double kPageDepth = 2.0 * 0.8 * kPageHalfWidth * kFocalFactor;
// The position channel z that puts an object's origin at kPageDepth
// (posing negates the channel, then adds the depth shift).
inline constexpr double kPageChannelZ = -(kPageDepth - kDepthShift);

// Scene time runs from 0 (page flat) to kSceneEnd (page gone, or for the
// flips the old page flat).
inline constexpr float kSceneEnd = 16.666666f;

// ---- catalogue ----

enum class Family {
  tiles,  // "qbx6_NN.sce": SceneRecordEx, several objects, a parent, scales (qbx1, qbx2 scenes 1 to 10)
  page,   // "qbx1_NN.sce": SceneRecord (qbx1, qbx2 scenes 11 to 24)
  flip,   // "qbx5_NN.sce": SceneRecord, pages on both faces (qbx10 scenes 1 to 10)
};

struct SceneEntry {
  Family family;
  int number;        // within the family, from 1
  std::string file;  // below "programs/qbx/scenes"
  std::string name;  // what the user chooses by
};

// Every transition scene in file order: tiles 1 to 10, page 1 to 14, flip 1
// to 10.
const std::vector<SceneEntry>& sceneCatalogue();

// The texts of the string identifiers 111 to 134 (scene numbers 1 to 24 of
// qbx1 and qbx2; 111 to 123 also name qbx10's choices 1 to 13).
std::vector<std::string> sceneChoiceNames();

// ---- the tree ----

struct PackFile {
  std::string path;  // relative to VLHOME, with '/' separators
  Bytes bytes;
};

// Every file of the pack, sorted by path; the marker file comes last.
std::vector<PackFile> dataPackFiles();

// The file that says a tree was written by this generator, relative to
// VLHOME.
inline constexpr const char* kMarkerPath = "programs/qbx/datapack.txt";

// Writes the pack below vlhome.  Files that exist already are replaced only
// when the marker file is there (the tree is ours) or force is set;
// otherwise nothing is written and error says which file is in the way.
// 0 on success, -1 with error set.
int writeDataPack(const std::string& vlhome, bool force, std::string& error);

// How an installed file compares with what the generator writes.
struct PackDifference {
  std::string path;  // relative to VLHOME
  const char* what;  // "missing", "not a plain file", "different" or "unreadable"
};
// Every file of the pack that is missing below vlhome or differs from the
// generator's bytes, in path order; empty when the tree is whole.
std::vector<PackDifference> checkDataPack(const std::string& vlhome);

// What `qbx install --vlhome DIR` calls: writeDataPack below vlhome.
int installDataPack(const std::string& vlhome, bool force, std::string& error);

// ---- pieces, for the tests and the contact sheets ----

// The object and scene descriptions before encoding.
ObjectDescription boxObject(double depth);
ObjectDescription ballObject();
inline constexpr int kBallLongitudes = 96;
inline constexpr int kBallLatitudes = 64;  // rings of quads from pole to pole
inline constexpr double kBallRadius = 3.3;
inline constexpr double kThinDepth = 0.04, kStandardDepth = 0.24, kThickDepth = 0.72;

}  // namespace qbx::datapack
