#pragma once
// A picture with its marks, drawn into a sketch of it area by area: an edit
// redraws only where marks changed, so the sketch is always the flattened
// picture, the one a view shows and a save writes.

#include <map>
#include <memory>
#include <tuple>

#include "annotate/marks.h"
#include "platform/imaging/picture.h"
#include "platform/imaging/sketch.h"

namespace annotate {

class Annotation {
 public:
  explicit Annotation(platform::Picture base);  // raises 481 for the empty picture

  const platform::Picture& Base() const { return sketch_.Base(); }
  const Marks& GetMarks() const { return marks_; }
  const platform::Sketch& GetSketch() const { return sketch_; }

  // Takes the new marks and redraws where they differ from the old ones.
  // Returns the area redrawn.
  PixelRect SetMarks(Marks marks);
  // Adds a point to the last mark's stroke and redraws only around its new part.
  PixelRect ExtendStroke(PointF to);

  // The base with every mark drawn into it, at the base's resolution.
  platform::Picture Flattened() const { return sketch_.Snapshot(); }
  // Copies the pixels now rather than at the next edit (see Sketch::Detach).
  void PrepareNextEdit() { sketch_.Detach(); }

 private:
  void redraw(const PixelRect& area);
  void draw(const Mark& mark, platform::SketchPainter& painter, const PixelRect& area);
  const std::vector<uint32_t>& redactionPixels(const Mark& mark);

  platform::Sketch sketch_;
  Marks marks_;
  // Redactions' pixels, by area, look, colour and seed: made once per placement.
  using RedactionKey = std::tuple<int, int, int, int, RedactionLook, Rgb, uint64_t>;
  std::map<RedactionKey, std::vector<uint32_t>> redactions_;
};

}  // namespace annotate
