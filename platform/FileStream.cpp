/*
 * Wraps a C stdio file opened in binary mode, either created empty for writing or opened for
 * reading, and turns every failure into one of the run time's exceptions. The constructor either
 * leaves an open handle or throws, the destructor closes it, and the buffer methods move exactly
 * the requested byte count or throw.
 */
#include "platform/FileStream.h"

#include <cerrno>
#include <cstring>

#include "platform/Exceptions.h"

namespace qv {

TFileStream::TFileStream(const std::string& fileName, Mode mode) {
  // "wb" truncates an existing file to zero length.
  FFile = std::fopen(fileName.c_str(), mode == Mode::Create ? "wb" : "rb");
  if (!FFile) {
    const std::string reason = std::strerror(errno);
    if (mode == Mode::Create)
      throw EFCreateError("Impossible de créer le fichier \"" + fileName + "\". " + reason);
    throw EFOpenError("Impossible d'ouvrir le fichier \"" + fileName + "\". " + reason);
  }
}

TFileStream::~TFileStream() {
  if (FFile) std::fclose(FFile);
}

std::int64_t TFileStream::Size() const {
  const long pos = std::ftell(FFile);
  std::fseek(FFile, 0, SEEK_END);
  const long end = std::ftell(FFile);
  // The old position is restored, so Size can be called between reads without moving the stream.
  std::fseek(FFile, pos, SEEK_SET);
  return end;
}

void TFileStream::WriteBuffer(const void* data, std::int64_t count) {
  if (count < 0) throw EWriteError("Erreur d'écriture dans le flux");
  if (count == 0) return;
  // Each write is flushed, so a failing disk shows up on this call rather than at close.
  if (std::fwrite(data, 1, static_cast<std::size_t>(count), FFile) != static_cast<std::size_t>(count) ||
      std::fflush(FFile) != 0)
    throw EWriteError("Erreur d'écriture dans le flux");
}

void TFileStream::ReadBuffer(void* data, std::int64_t count) {
  if (count < 0) throw EReadError("Erreur de lecture du flux");
  if (count == 0) return;
  if (std::fread(data, 1, static_cast<std::size_t>(count), FFile) != static_cast<std::size_t>(count))
    throw EReadError("Erreur de lecture du flux");
}

}  // namespace qv
