"""examples/keychain_password.py against the installed stand-ins (LD_LIBRARY_PATH names their
folder): Foundation is found by name and gives Core Foundation's functions; the example's
store, read and delete work in a keychain of its own, and every Core Foundation object they
made is released; the script itself prints what it did, and every failure it meets (a keychain
it cannot open, text that is not UTF-8, a NUL in a name) is one line on standard error with
exit status 1, never a traceback, and stores nothing.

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

    # Texts that cannot go to Keychain Services unchanged are refused before any call.
    for service, account, password in [("mail\0x", "me", "pw"), ("mail", "m\0e", "pw"), ("mail", "me", "p\udcffw")]:
        try:
            kc.store(service, account, password, keychain)
            check(False, f"store({service!r}, {account!r}, {password!r}) is refused")
        except kc.TextError:
            pass
    check(kc.read("mail", "me", keychain) is None, "a refused store stores nothing, not even a cut name")
    # A stored password that is not UTF-8 reads as an error, not as a wrong text.
    with kc._Owned() as owned:
        query = owned.query("raw", "me", keychain, for_add=True)
        kc.CFDictionarySetValue(query, kc.kSecValueData, owned.keep(kc.CFDataCreate(None, b"\xff\xfe", 2)))
        check(kc.SecItemAdd(query, None) == 0, "a password of raw bytes is stored")
    try:
        kc.read("raw", "me", keychain)
        check(False, "a stored password that is not UTF-8 is refused")
    except kc.TextError as error:
        check("not UTF-8" in str(error), f"the refusal says why: {error}")
    kc.delete("raw", "me", keychain)
    kc.CFRelease(keychain)
    check(live() == before, f"no Core Foundation object leaked ({live() - before} left)")

    run = subprocess.run([sys.executable, example, "--keychain", os.path.join(folder, "script.keychain"),
                          "--keychain-password", "pw", "web", "ann", "pa55"],
                         capture_output=True, text=True)
    check(run.returncode == 0, f"the script succeeds: {run.stderr}")
    check(run.stdout == "stored the password of ann for web\nread back: pa55\ndeleted; read again: None\n",
          f"the script's output: {run.stdout!r}")

    junk = os.path.join(folder, "junk.keychain")
    with open(junk, "wb") as file:
        file.write(b"not a keychain at all\n" * 50)
    failing = [
        ("a wrong keychain password", [b"--keychain", os.path.join(folder, "script.keychain").encode(),
                                       b"--keychain-password", b"wrong", b"web", b"ann", b"pa55"], "SecKeychainUnlock"),
        ("a folder as the keychain", [b"--keychain", folder.encode(), b"web", b"ann", b"pa55"], "keychain_password: "),
        ("/dev/null as the keychain", [b"--keychain", b"/dev/null", b"web", b"ann", b"pa55"], "keychain_password: "),
        ("a junk file as the keychain", [b"--keychain", junk.encode(), b"web", b"ann", b"pa55"], "keychain_password: "),
        ("a service that is not UTF-8", [b"--keychain", os.path.join(folder, "script.keychain").encode(),
                                         b"--keychain-password", b"pw", b"w\xffb", b"ann", b"pa55"], "the service is not UTF-8 text"),
        ("a password that is not UTF-8", [b"--keychain", os.path.join(folder, "script.keychain").encode(),
                                          b"--keychain-password", b"pw", b"web", b"ann", b"p\xe9"], "the password is not UTF-8 text"),
    ]
    for what, arguments, message in failing:
        run = subprocess.run([sys.executable.encode(), example.encode()] + arguments, capture_output=True)
        stderr = run.stderr.decode("utf-8", "replace")
        check(run.returncode == 1, f"{what}: exit status 1, not {run.returncode}: {stderr}")
        check("Traceback" not in stderr and stderr.count("\n") == 1 and message in stderr,
              f"{what}: one line naming the failure: {stderr!r}")
        check(run.stdout == b"", f"{what}: nothing reported done: {run.stdout!r}")
    with open(junk, "rb") as file:
        check(file.read() == b"not a keychain at all\n" * 50, "the junk file is left as it was")
    print("password example: every check passed")


if __name__ == "__main__":
    main(*sys.argv[1:])
