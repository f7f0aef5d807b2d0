// c4_StreamStrategy: the strategy of storages saved to and loaded from
// streams, and of storages in a memory buffer.
#ifndef VELLUM_PERSIST_STREAM_STRATEGY_H
#define VELLUM_PERSIST_STREAM_STRATEGY_H

#include "vellum/stream.h"
#include "vellum/strategy.h"

// A strategy on a memory buffer (exposed as the mapping) or on a sequential
// stream.  Without a stream and a buffer it only counts the bytes written.
class c4_StreamStrategy : public c4_Strategy {
public:
  explicit c4_StreamStrategy(t4_i64 size);
  explicit c4_StreamStrategy(c4_Stream* stream = nullptr);  // not owned
  ~c4_StreamStrategy() override;

  bool IsValid() const override;
  t4_i64 DataRead(t4_i64 pos, void* buffer, t4_i64 length) override;
  void DataWrite(t4_i64 pos, const void* buffer, t4_i64 length) override;
  t4_i64 FileSize() override;

  t4_byte* Buffer() const { return _buffer; }

protected:
  c4_Stream* _stream;
  t4_byte* _buffer;
  t4_i64 _buflen;
  t4_i64 _position;  // one past the last byte read or written
};

#endif
