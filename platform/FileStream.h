#pragma once
// A file stream with the run time's French messages. The file is closed on every path.
#include <cstdint>
#include <cstdio>
#include <string>

namespace qv {

class TFileStream {
 public:
  enum class Mode { Create, OpenRead };
  // Raises EFCreateError ("Impossible de créer le fichier "%s". %s") or
  // EFOpenError ("Impossible d'ouvrir le fichier "%s". %s").
  TFileStream(const std::string& fileName, Mode mode);
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Size() const;
  // Raise EWriteError ("Erreur d'écriture dans le flux") / EReadError
  // ("Erreur de lecture du flux") when not every byte moves.
  void WriteBuffer(const void* data, std::int64_t count);
  void ReadBuffer(void* data, std::int64_t count);

 private:
  std::FILE* FFile = nullptr;
};

}  // namespace qv
