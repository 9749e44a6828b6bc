// Queue<T>: the first-in first-out hand-over of item pointers between threads (push values,
// scheduler commands, log lines, log events), and the push/command item MessageQData.
#pragma once

#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>

// Every operation takes the queue's mutex. The queue owns only its list: an item belongs to
// the producer until it is pushed and to the consumer once popped, which frees it; items still
// queued when the queue is destroyed are not freed. A producer does not touch an item after
// pushing it.
template <class T>
class Queue {
 public:
  Queue() = default;
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Appends the item at the back. When the queue was empty, every consumer waiting in pop
  // is woken (one of them takes the item, the others wait again).
  void push(T item) {
    bool wasEmpty;
    {
      std::lock_guard<std::mutex> hold(_lock);
      wasEmpty = _list.empty();
      _list.push_back(item);
    }
    if (wasEmpty) _cond.notify_all();
  }

  // Takes the front item, waiting while the queue is empty.
  T pop() {
    std::unique_lock<std::mutex> hold(_lock);
    _cond.wait(hold, [this] { return !_list.empty(); });
    T item = _list.front();
    _list.pop_front();
    return item;
  }

  // The number of queued items.
  int getCount() {
    std::lock_guard<std::mutex> hold(_lock);
    return static_cast<int>(_list.size());
  }

 private:
  std::deque<T> _list;
  std::mutex _lock;
  std::condition_variable _cond;
};

// One pushed real-time record or one scheduler command: a text the producer allocates with
// new[] and the consumer frees with delete[], and the time it was gathered.
struct MessageQData {
  char* m_pstrCollectData = nullptr;
  time_t m_nCollectTime = 0;
};
