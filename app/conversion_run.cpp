#include "app/conversion_run.h"

#include <istream>
#include <ostream>

#include "app/conversion_error.h"
#include "app/playlist_files.h"
#include "m3u/m3u_reader.h"
#include "plp/plp_writer.h"

void convertPlaylist(FileSystem& fs, const std::string& inName, const std::string& outName) {
  InputFile inFile(fs, inName);
  OutputFile outFile(fs, outName);
  PlpWriter writer(outFile);
  writer.writeHeader();
  M3uReader reader(inFile);
  while (auto entry = reader.nextEntry()) writer.writeEntry(*entry);
  writer.finish();
  inFile.close();
  outFile.commit();
}

int runConversion(std::istream& console, std::ostream& out, std::ostream& err, FileSystem& fs) {
  out << "Please enter the path of the playlist directory\n"
      << "The path must have a \\ at the end, ie D:\\Playlist\\ \n"
      << std::flush;
  // Each answer is one word. The folder is used as typed, as a prefix: no separator is added.
  std::string folder;
  console >> folder;
  out << "Please enter m3u file name(don't include extension) \n" << std::flush;
  std::string name;
  try {
    if (!(console >> name)) throw ConversionError("no m3u file name was entered");
    convertPlaylist(fs, folder + name + ".m3u", folder + name + ".plp");
  } catch (const std::exception& e) {
    err << e.what() << '\n' << std::flush;
    return 1;
  }
  return 0;
}
