#pragma once
// Placement and parenting. Local values are stored; world values are derived
// through the parents. The hierarchy lives here, as in most engines.
//
// Facilities that keep copies of world placements (physics, culling) learn
// what moved from the world's TransformChangeLog instead of looking at every
// transform: a change to a transform (its values, its parent) marks it (and
// so its subtree) as changed, and logs the transforms there that a reader follows.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/math/math.h"

namespace engine {

enum class Space { world, self };

class Transform;

// The transforms whose world placement may have changed, in the order they
// changed. Each facility reads it through its own Reader; with no reader,
// changes cost nothing but a check. A transform is in the log at most once.
//
// A reader follows every transform, or only those it watches (the ones that
// carry what it keeps a copy of). While every reader watches, a change marks
// the transform and what is watched below it, and logs the watched ones: a
// moving townsperson logs and marks only the objects that carry its collider
// and renderer, and its skeleton learns of the move from the mark above it.
class TransformChangeLog {
 public:
  enum class Follows { everything, watched };

  class Reader {
   public:
    // Starts at the end of the log: what moved before is the reader's own
    // business (it reads placements as it registers things).
    explicit Reader(TransformChangeLog& log, Follows follows = Follows::everything);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Calls fn(Transform&) for every transform changed since the last read;
    // destroyed ones are skipped. Returns false, having called nothing, when
    // the reader fell so far behind that the log let go of its part: the
    // caller must then treat everything as changed.
    template <class F>
    bool read(F&& fn) {
      return readWanted([](uint32_t) { return true; }, fn);
    }
    // As read, but calls fn only for transforms whose slot index (objectId().index)
    // wanted(index) accepts: a reader that keeps few of them passes over the rest
    // without touching them.
    template <class Wanted, class F>
    bool readWanted(Wanted&& wanted, F&& fn) {
      if (!begin()) return false;
      for (uint64_t end = log_.next_; cursor_ < end; ++cursor_) {
        const Entry& e = log_.entries_[size_t(cursor_ - log_.base_)];
        if (e.transform && takes(e.slot) && wanted(e.slot)) fn(*e.transform);
      }
      return true;
    }

    // Right after a read: whether t changed since the read before it began
    // (read in it or changed since), watched or not. For followers of
    // transforms not their own, like bones. With stopAt, moves of stopAt and
    // above it do not count (the caller has seen those in its read).
    bool changedSince(const Transform& t, const Transform* stopAt = nullptr) const;

    // A watching reader's changes of t are logged from now on (twice watched,
    // twice unwatched). Watching a transform that changed since the last read
    // logs it now, so that its next change is not taken for one already logged.
    void watch(const Transform& t);
    void unwatch(const Transform& t);
    void unwatch(uint32_t slot);  // by objectId().index, for a transform on its way out

   private:
    friend class TransformChangeLog;
    bool begin();
    bool takes(uint32_t slot) const { return everything_ || (slot < watching_.size() && watching_[slot] != 0); }
    TransformChangeLog& log_;
    uint64_t cursor_;
    uint64_t readsFrom_ = 0;   // marks from here on are changes since the read before the last
    uint64_t markedFrom_ = 0;  // marks from here on are changes since the last read
    bool lost_ = false;
    bool everything_ = true;
    std::vector<uint32_t> watching_;  // by slot index
  };

  TransformChangeLog() = default;
  TransformChangeLog(const TransformChangeLog&) = delete;
  TransformChangeLog& operator=(const TransformChangeLog&) = delete;

  size_t size() const { return entries_.size(); }
  bool hasReaders() const { return !readers_.empty(); }
  // Counts every change of a transform's parent: followers of bones that
  // looked at the hierarchy look again when it moved on.
  uint64_t parentings() const { return parentings_; }

  // Entries held before the slowest reader is dropped (and told so).
  static constexpr size_t kMaxEntries = size_t(1) << 20;

 private:
  friend class Transform;
  static constexpr uint64_t kNotLogged = UINT64_MAX;
  // Whether t changed since the latest read began; then so did all below it,
  // and those of them a reader follows wait in the log (the rest are unmarked
  // while every reader only watches: their mark is the one above).
  bool waiting(const Transform& t) const;
  void newMark();
  void append(Transform& t);
  void forget(Transform& t);
  void trim();

  struct Entry {
    Transform* transform;  // null: destroyed
    uint32_t slot;         // its objectId().index, read without touching it
  };
  std::vector<Entry> entries_;  // entries_[i] has sequence number base_ + i
  uint64_t base_ = 0;
  uint64_t next_ = 0;        // sequence number of the next entry
  uint64_t unreadFrom_ = 0;  // where the latest read began taking entries
  // Marks count up by one whenever a read begins (or a reader comes): a
  // transform marked with the current value changed since the latest read.
  uint64_t mark_ = 1;
  std::vector<Reader*> readers_;
  uint64_t parentings_ = 0;
  size_t followingEverything_ = 0;  // readers that follow every transform
  std::vector<uint32_t> watchers_;  // by slot index, over all readers
};

class Transform final : public Component {
 public:
  Vector3 localPosition() const { return localPosition_; }
  Quaternion localRotation() const { return localRotation_; }
  Vector3 localScale() const { return localScale_; }
  Vector3 localEulerAngles() const { return engine::eulerAngles(localRotation_); }
  void setLocalPosition(Vector3 p) {
    localPosition_ = p;
    changed();
  }
  void setLocalRotation(Quaternion q) {
    localRotation_ = glm::normalize(q);
    changed();
  }
  void setLocalScale(Vector3 s) {
    localScale_ = s;
    changed();
  }
  void setLocalEulerAngles(Vector3 e) { setLocalRotation(euler(e)); }
  // For a worker thread that alone sets this transform while the frame's
  // thread waits (an animator posing its bones): sets the local rotation when
  // the change needs only a mark, nothing watched on or below it and no
  // reader of everything. Returns false, having set nothing, when it must be
  // logged: then call setLocalRotation on the frame's thread. `log` is its
  // world's, passed in so that the object need not be looked at.
  bool setLocalRotationMarkOnly(Quaternion q, const TransformChangeLog& log) {
    // What logTree does for such a transform, without touching the log itself.
    if (log.hasReaders()) {
      if (log.followingEverything_ > 0 || watchedBelow_ != 0) return false;
      marked_ = log.mark_;
    }
    localRotation_ = glm::normalize(q);
    return true;
  }

  Vector3 position() const;
  Quaternion rotation() const;
  Vector3 eulerAngles() const { return engine::eulerAngles(rotation()); }
  Vector3 lossyScale() const;
  void setPosition(Vector3 p);
  void setRotation(Quaternion q);
  void setEulerAngles(Vector3 e) { setRotation(euler(e)); }
  void setPositionAndRotation(Vector3 p, Quaternion q);

  Vector3 forward() const { return forwardOf(rotation()); }
  Vector3 right() const { return rightOf(rotation()); }
  Vector3 up() const { return upOf(rotation()); }

  Matrix4 localToWorldMatrix() const;
  Matrix4 worldToLocalMatrix() const;
  Vector3 transformPoint(Vector3 p) const;
  Vector3 inverseTransformPoint(Vector3 p) const;
  Vector3 transformDirection(Vector3 d) const;  // rotation only
  Vector3 inverseTransformDirection(Vector3 d) const;

  void translate(Vector3 delta, Space space = Space::self);
  void rotate(Vector3 eulerDegrees, Space space = Space::self);
  void lookAt(Vector3 target, Vector3 up = kUp);

  Transform* parent() const { return parent_; }
  Transform& root();
  // worldPositionStays keeps the world placement; otherwise the local values are kept.
  void setParent(Transform* parent, bool worldPositionStays = true);
  size_t childCount() const { return children_.size(); }
  Transform& child(size_t i) const { return *children_[i]; }
  std::span<Transform* const> children() const { return children_; }
  size_t siblingIndex() const;
  void setSiblingIndex(size_t index);
  // A direct child by name, or a path of names separated by '/'.
  Transform* find(std::string_view path) const;
  bool isChildOf(const Transform& ancestor) const;

  // Logs this transform and everything below it as changed. The setters do it;
  // call it after changing what a transform's followers derive from it in
  // another way (a renderer's mesh, say).
  void changed();

  ~Transform() override;

 private:
  friend class World;
  friend class GameObject;
  friend class TransformChangeLog;
  TransformChangeLog* log() const;
  void logTree(TransformChangeLog& log);
  Vector3 localPosition_{0};
  Quaternion localRotation_{1, 0, 0, 0};
  Vector3 localScale_{1};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  uint64_t logged_ = TransformChangeLog::kNotLogged;  // sequence number of its log entry
  uint64_t marked_ = 0;  // the log's mark when it last changed
  // Watches on it and below it (never fewer: one released by slot alone stays
  // counted above); a change looks no further down a subtree that has none.
  uint32_t watchedBelow_ = 0;
};

}  // namespace engine
