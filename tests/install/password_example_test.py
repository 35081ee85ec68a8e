"""examples/keychain_password.py against the installed stand-ins (LD_LIBRARY_PATH names their
folder): Foundation is found by name and gives Core Foundation's functions; the example's
store, read and delete work in a keychain of its own, and every Core Foundation object they
made is released; the script itself prints what it did.

    python3 password_example_test.py EXAMPLE KEYCHAIN_FOLDER
"""
import ctypes
import ctypes.util
import importlib.util
import os
import subprocess
import sys


def load(path):
    spec = importlib.util.spec_from_file_location("keychain_password", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def check(condition, what):
    if not condition:
        sys.exit(f"FAILED: {what}")


def main(example, folder):
    foundation = ctypes.util.find_library("Foundation")
    check(foundation is not None, "find_library finds Foundation")
    check(hasattr(ctypes.CDLL(foundation), "CFStringCreateWithCString"), "Foundation gives CF's functions")

    kc = load(example)
    live = kc.Foundation.CFTestLiveObjectCount
    live.restype = ctypes.c_long
    before = live()
    keychain = kc.open_keychain(os.path.join(folder, "example.keychain"), "pw")
    kc.store("mail", "me", "s3cret", keychain)
    check(kc.read("mail", "me", keychain) == "s3cret", "the stored password reads back")
    try:
        kc.store("mail", "me", "again", keychain)
        check(False, "a second store of the same item is refused")
    except kc.KeychainError as error:
        check(error.status == -25299, "a duplicate gives -25299")
    kc.delete("mail", "me", keychain)
    check(kc.read("mail", "me", keychain) is None, "a deleted password is gone")
    kc.CFRelease(keychain)
    check(live() == before, f"no Core Foundation object leaked ({live() - before} left)")

    run = subprocess.run([sys.executable, example, "--keychain", os.path.join(folder, "script.keychain"),
                          "--keychain-password", "pw", "web", "ann", "pa55"],
                         capture_output=True, text=True)
    check(run.returncode == 0, f"the script succeeds: {run.stderr}")
    check(run.stdout == "stored the password of ann for web\nread back: pa55\ndeleted; read again: None\n",
          f"the script's output: {run.stdout!r}")
    print("password example: every check passed")


if __name__ == "__main__":
    main(*sys.argv[1:])
