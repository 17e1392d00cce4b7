// Internals of the generator shared by its sources (not for other modules).
#pragma once
#include <string>
#include <vector>

#include "datapack/datapack.h"

namespace qbx::datapack {

// Where a piece turns: its own centre, one of its edges, or the centre of
// the whole page.
enum class Pivot { centre, left, right, top, bottom, pageCentre };
// What the face turned away at time 0 shows: nothing (a one-sided page), or
// the old page as it must read after a half turn about the vertical (u) or
// the horizontal (v) axis through the pivot.
enum class Back { none, turnU, turnV };

// A part of the 7.2 x 5.76 page: column col of cols, row row of rows
// (column 0 at the left of the picture, row 0 at the top).
struct Piece {
  int cols = 1, rows = 1, col = 0, row = 0;
  Pivot pivot = Pivot::centre;
  Back back = Back::none;

  // Page coordinates of the piece (view x grows to the left of the picture,
  // so the left edge has the larger x).
  double left() const { return kPageHalfWidth - 2.0 * kPageHalfWidth * col / cols; }
  double right() const { return kPageHalfWidth - 2.0 * kPageHalfWidth * (col + 1) / cols; }
  double top() const { return kPageHalfHeight - 2.0 * kPageHalfHeight * row / rows; }
  double bottom() const { return kPageHalfHeight - 2.0 * kPageHalfHeight * (row + 1) / rows; }
  double pivotX() const;
  double pivotY() const;
  std::string fileName() const;  // "....lwo.clw"
};

ObjectDescription pieceObject(const Piece& piece);

// Scene designs of the three families, in number order.
struct SceneDesign {
  std::string name;
  std::vector<Record> records;
  std::vector<Piece> pieces;  // the objects its records name
};
std::vector<SceneDesign> tileScenes();
std::vector<SceneDesign> pageScenes();
std::vector<SceneDesign> flipScenes();

}  // namespace qbx::datapack
