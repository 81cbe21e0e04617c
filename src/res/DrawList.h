#pragma once
// A growable array of fixed-size drawing records, one kind per list. It grows in steps of 10,240
// bytes with the new space cleared, and never shrinks: after the first frames a canvas records
// without allocating.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace postern {

template <typename Record> class DrawList {
    static_assert(std::is_trivially_copyable_v<Record>, "records are moved with memcpy");

public:
    static constexpr size_t GrowthBytes = 10240;
    static constexpr size_t GrowthRecords = std::max<size_t>(1, GrowthBytes / sizeof(Record));

    // Room for one more record, cleared; nullptr when memory runs out. The record counts once
    // committed, so a half-filled record is never executed.
    Record* Reserve() {
        if (end_ + reserved_ == capacity_ && !Grow())
            return nullptr;
        Record* record = start_.get() + end_ + reserved_;
        std::memset(static_cast<void*>(record), 0, sizeof(Record));
        ++reserved_;
        return record;
    }
    void Commit() {
        end_ += reserved_;
        reserved_ = 0;
    }
    void Reset() {
        end_ = 0;
        reserved_ = 0;
    }

    size_t size() const { return end_; }
    size_t capacity() const { return capacity_; }
    size_t reserved() const { return reserved_; }
    const Record& operator[](size_t i) const { return start_[i]; }
    Record* data() { return start_.get(); }
    const Record* begin() const { return start_.get(); }
    const Record* end() const { return start_.get() + end_; }

private:
    bool Grow() {
        size_t capacity = capacity_ + GrowthRecords;
        std::unique_ptr<Record[]> grown(new (std::nothrow) Record[capacity]());
        if (!grown)
            return false;
        if (capacity_ != 0)
            std::memcpy(static_cast<void*>(grown.get()), start_.get(), capacity_ * sizeof(Record));
        start_ = std::move(grown);
        capacity_ = capacity;
        return true;
    }

    std::unique_ptr<Record[]> start_;
    size_t capacity_ = 0;
    size_t end_ = 0;
    size_t reserved_ = 0;
};

} // namespace postern
