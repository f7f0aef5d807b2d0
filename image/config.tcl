set ::vfs::korvo_version 200308.001
