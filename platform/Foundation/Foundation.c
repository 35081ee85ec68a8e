/*
** Foundation.c: the Foundation stand-in holds no code of its own. As on a Mac, where the
** Foundation library carries Core Foundation's functions too, it depends on Core Foundation,
** so a program or binding that opens "Foundation" (dlopen, ctypes.util.find_library) and
** looks a CF function up through that handle finds it there.
*/
