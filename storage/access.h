// The wrapper layer: one kit call each, a kit failure turned into a
// "#99 ..." text in ResultBuf. Every wrapper first empties ResultBuf, so a
// caller tells an absent key from a failure by ResultFailed(). A wrapper
// that does part of another's work (ReadVarPart, WriteVarPart) fails with
// that wrapper's text.
#pragma once

#include <cstdint>

#include "storage/kit.h"

// `leaf` (may be null) takes the hint of the key's leaf that addkeyat hands
// out, for a later MoveKey of the key.
int16_t AddNewKey(int16_t file, const void *key, int32_t position, int32_t *leaf = nullptr);
// AddNewKey of every key a source hands out, in one kit call (addrun);
// fails with AddNewKey's text.
int16_t AddKeyRun(int16_t file, KeySource next, void *source, int32_t position);
// AddKeyRun's failure text, for a run made by AddRunWith (storage/add_run.h)
// after ClearResult; returns 0.
int16_t AddKeyRunFailed(void);
int16_t ClearIndex(int16_t file);
int16_t DeleteData(int16_t file, int32_t position);
int32_t DeleteKey(int16_t file, const void *key);
// GetFirst and DeleteKey of the key found in one call; fails with the text
// of the one whose part failed. 0 without text when the index is empty.
int32_t DeleteFirst(int16_t file, void *key_out);
// DeleteFirst over and over until the index is empty or `take` stops it,
// each key handed to `take` after its deletion, in one kit call (clrkey);
// fails with the text of GetFirst or DeleteKey. A failure text that `take`
// writes stays. 1 when no kit failure stopped it.
int16_t DeleteEach(int16_t file, KeySink take, void *sink);
// `leaf` (may be null) takes the hint of the key's leaf that eqlkeyat hands
// out, for a later MoveKey of the key.
int32_t GetEqlKey(int16_t file, const void *key, int32_t *leaf = nullptr);
// Deletes each key of `file` whose presence in `probe_file` equals
// `delete_if_found`: GetFirst, GetEqlKey, DeleteKey and UpdateGetNext key by
// key in one kit walk, failing with the text of the one whose part failed.
int16_t FilterKeys(int16_t file, int16_t probe_file, bool delete_if_found);
// DeleteKey and AddNewKey of the same key with a new position in one call;
// fails with the text of the one whose part failed. Returns the old position.
// `leaf` (may be null) is rplkey's hint of the leaf holding the key.
int32_t MoveKey(int16_t file, const void *key, int32_t position, int32_t *leaf = nullptr);
// DeleteData of the record at `position`, GetWritePos of keep + n bytes and
// WriteNewData of the record's first `keep` bytes followed by the n bytes of
// `tail`, in one call (mvvrec); fails with the text of the one whose part
// failed, *moved holding the new record's position when it was allocated.
int32_t MoveVarData(int16_t file, int32_t position, uint16_t keep, const void *tail, uint16_t n,
                    int32_t *moved);
int32_t GetFirst(int16_t file, void *key_out);
int32_t GetGteKey(int16_t file, const void *key, void *key_out);
int32_t GetNext(int16_t file, void *key_out);
int16_t GetVarDataLen(int16_t file, int32_t position, uint16_t *length_out);
int32_t GetWritePos(int16_t file, uint16_t length);
int16_t ReadVarData(int16_t file, int32_t position, void *buffer, uint16_t buffer_size);
// GetVarDataLen and then ReadVarData of a record into a buffer of `most`
// bytes, in one kit call (rdvlen); fails with the text of the one whose part
// failed. Stores the length; a record of length 0 or above `most` is not
// read, which is no failure.
int16_t ReadVarRecord(int16_t file, int32_t position, void *buffer, uint16_t most,
                      uint16_t *length_out);
int16_t ReadVarPart(int16_t file, int32_t position, uint16_t offset, void *buffer, uint16_t n);
int32_t UpdateGetNext(int16_t file, const void *key, void *key_out);
int16_t WriteNewData(int16_t file, int32_t position, const void *buffer, uint16_t length);
int16_t WriteVarPart(int16_t file, int32_t position, uint16_t offset, const void *buffer,
                     uint16_t n);
// WriteVarPart of the same n bytes at each of `count` parts in turn, in one
// kit call (wrtvparts); the first failure ends the run with WriteNewData's
// text, the parts before it written.
int16_t WriteVarParts(int16_t file, const VarPart *parts, int16_t count, const void *buffer,
                      uint16_t n);
