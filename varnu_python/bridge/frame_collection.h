// The end-of-frame garbage collection. Every frame ends with a collection
// of the two young generations, which frees what the frame made and let go
// at a cost that does not grow with what the script keeps alive. What
// survives it moves to the oldest generation, where a cycle dropped on a
// later frame waits for a full collection, which comes:
// - when a collection of generation 1 or 2 ran during the frame (the
//   frame's own objects may have moved to the oldest generation with it);
// - when surfaces hold more pixel memory than at the end of the last frame
//   or the last full collection (a script that keeps surfaces in cycles
//   holds a whole frame's pixels with each);
// - and at the latest on every kFullCollectionFrames-th frame of the
//   interpreter, whatever the script allocates.
// A cycle dropped on any frame is thus freed by the end of the
// kFullCollectionFrames-th frame after it at the latest.
#ifndef VARNU_BRIDGE_FRAME_COLLECTION_H
#define VARNU_BRIDGE_FRAME_COLLECTION_H

enum { kFullCollectionFrames = 64 };

// Once per interpreter, after its long-lived objects are frozen.
void installFrameCollection(void);

// At the end of every frame, after the context is deleted.
void collectFrameGarbage(void);

#endif  // VARNU_BRIDGE_FRAME_COLLECTION_H
