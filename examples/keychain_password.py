#!/usr/bin/env python3
"""Stores, reads and deletes a password through Keychain Services, from Python's ctypes
alone: the same calls a program makes on a Mac (SecItemAdd, SecItemCopyMatching,
SecItemDelete), with Security and Foundation found as a Mac finds them.

    python3 keychain_password.py SERVICE ACCOUNT PASSWORD
    python3 keychain_password.py --keychain PATH --keychain-password PW SERVICE ACCOUNT PASSWORD

Without --keychain the default keychain is used (the login keychain on a Mac). With it, the
keychain at PATH is opened (made first when it does not exist) and unlocked with PW, and
every call names it.

Texts go to Keychain Services as UTF-8: a service, account or password that is not text
(bytes of another encoding on the command line) or a service or account holding a NUL
character is refused, and so is a stored password that is not UTF-8 when it is read. Every
failure is one line on standard error and exit status 1.
"""
import argparse
import ctypes
import ctypes.util
import os
import sys
from ctypes import byref, c_char_p, c_int32, c_long, c_uint32, c_ubyte, c_void_p


def _load(name):
    path = ctypes.util.find_library(name)
    if path is None:
        sys.exit(f"keychain_password: the {name} library was not found")
    return ctypes.CDLL(path)


Security = _load("Security")
Foundation = _load("Foundation")   # Core Foundation's functions, as on a Mac


def _function(library, name, result, *arguments):
    f = getattr(library, name)
    f.restype = result
    f.argtypes = list(arguments)
    return f


CFRelease = _function(Foundation, "CFRelease", None, c_void_p)
CFStringCreateWithCString = _function(Foundation, "CFStringCreateWithCString", c_void_p, c_void_p, c_char_p, c_uint32)
CFDataCreate = _function(Foundation, "CFDataCreate", c_void_p, c_void_p, c_char_p, c_long)
CFDataGetLength = _function(Foundation, "CFDataGetLength", c_long, c_void_p)
CFDataGetBytePtr = _function(Foundation, "CFDataGetBytePtr", c_void_p, c_void_p)
CFArrayCreate = _function(Foundation, "CFArrayCreate", c_void_p, c_void_p, c_void_p, c_long, c_void_p)
CFDictionaryCreateMutable = _function(Foundation, "CFDictionaryCreateMutable", c_void_p, c_void_p, c_long,
                                      c_void_p, c_void_p)
CFDictionarySetValue = _function(Foundation, "CFDictionarySetValue", None, c_void_p, c_void_p, c_void_p)

SecItemAdd = _function(Security, "SecItemAdd", c_int32, c_void_p, c_void_p)
SecItemCopyMatching = _function(Security, "SecItemCopyMatching", c_int32, c_void_p, ctypes.POINTER(c_void_p))
SecItemDelete = _function(Security, "SecItemDelete", c_int32, c_void_p)
SecKeychainOpen = _function(Security, "SecKeychainOpen", c_int32, c_char_p, ctypes.POINTER(c_void_p))
SecKeychainCreate = _function(Security, "SecKeychainCreate", c_int32, c_char_p, c_uint32, c_char_p, c_ubyte,
                              c_void_p, ctypes.POINTER(c_void_p))
SecKeychainUnlock = _function(Security, "SecKeychainUnlock", c_int32, c_void_p, c_uint32, c_char_p, c_ubyte)

kCFStringEncodingUTF8 = 0x08000100
errSecItemNotFound = -25300
errSecNoSuchKeychain = -25294


def _constant(library, name):
    return c_void_p.in_dll(library, name).value


def _address(library, name):
    return ctypes.addressof(ctypes.c_char.in_dll(library, name))


kCFBooleanTrue = _constant(Foundation, "kCFBooleanTrue")
kCFTypeDictionaryKeyCallBacks = _address(Foundation, "kCFTypeDictionaryKeyCallBacks")
kCFTypeDictionaryValueCallBacks = _address(Foundation, "kCFTypeDictionaryValueCallBacks")
kCFTypeArrayCallBacks = _address(Foundation, "kCFTypeArrayCallBacks")
kSecClass = _constant(Security, "kSecClass")
kSecClassGenericPassword = _constant(Security, "kSecClassGenericPassword")
kSecAttrService = _constant(Security, "kSecAttrService")
kSecAttrAccount = _constant(Security, "kSecAttrAccount")
kSecValueData = _constant(Security, "kSecValueData")
kSecReturnData = _constant(Security, "kSecReturnData")
kSecUseKeychain = _constant(Security, "kSecUseKeychain")
kSecMatchSearchList = _constant(Security, "kSecMatchSearchList")


class KeychainError(Exception):
    def __init__(self, call, status):
        super().__init__(f"{call} failed with status {status}")
        self.status = status


class TextError(ValueError):
    """A text that cannot go to Keychain Services unchanged, or a stored one that is not text."""


def _check(call, status):
    if status != 0:
        raise KeychainError(call, status)


def _utf8(what, value, nul_allowed=False):
    """The UTF-8 bytes of value. A C string ends at its first NUL, so a text that holds one
    would be cut there: refused, except where the bytes go with their length."""
    try:
        encoded = value.encode("utf-8")
    except UnicodeEncodeError:
        raise TextError(f"the {what} is not UTF-8 text") from None
    if not nul_allowed and b"\0" in encoded:
        raise TextError(f"the {what} holds a NUL character")
    return encoded


class _Owned:
    """Core Foundation references made for one call, all released at its end."""

    def __init__(self):
        self.refs = []

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for ref in reversed(self.refs):
            CFRelease(ref)

    def keep(self, ref):
        if not ref:
            raise MemoryError("a Core Foundation object could not be made")
        self.refs.append(ref)
        return ref

    def text(self, what, value):
        return self.keep(CFStringCreateWithCString(None, _utf8(what, value), kCFStringEncodingUTF8))

    def query(self, service, account, keychain=None, for_add=False):
        service_text = self.text("service", service)
        account_text = self.text("account", account)
        query = self.keep(CFDictionaryCreateMutable(None, 0, kCFTypeDictionaryKeyCallBacks,
                                                    kCFTypeDictionaryValueCallBacks))
        CFDictionarySetValue(query, kSecClass, kSecClassGenericPassword)
        CFDictionarySetValue(query, kSecAttrService, service_text)
        CFDictionarySetValue(query, kSecAttrAccount, account_text)
        if keychain and for_add:
            CFDictionarySetValue(query, kSecUseKeychain, keychain)
        elif keychain:
            one = (c_void_p * 1)(keychain)
            CFDictionarySetValue(query, kSecMatchSearchList, self.keep(CFArrayCreate(None, one, 1, kCFTypeArrayCallBacks)))
        return query


def open_keychain(path, password):
    """The keychain at path, made with password when missing, unlocked; release it with CFRelease."""
    keychain = c_void_p()
    secret = _utf8("keychain password", password, nul_allowed=True)
    if "\0" in path:
        raise TextError("the keychain path holds a NUL character")
    name = os.fsencode(path)   # a path is bytes: any the file system holds
    if not os.path.exists(path):
        _check("SecKeychainCreate", SecKeychainCreate(name, len(secret), secret, 0, None, byref(keychain)))
        return keychain.value
    _check("SecKeychainOpen", SecKeychainOpen(name, byref(keychain)))
    status = SecKeychainUnlock(keychain, len(secret), secret, 1)
    if status != 0:
        CFRelease(keychain)
        _check("SecKeychainUnlock", status)
    return keychain.value


def store(service, account, password, keychain=None):
    with _Owned() as owned:
        secret = _utf8("password", password, nul_allowed=True)
        query = owned.query(service, account, keychain, for_add=True)
        CFDictionarySetValue(query, kSecValueData, owned.keep(CFDataCreate(None, secret, len(secret))))
        _check("SecItemAdd", SecItemAdd(query, None))


def read(service, account, keychain=None):
    """The password as text, or None when there is no such item; TextError when the stored
    password is not UTF-8."""
    with _Owned() as owned:
        query = owned.query(service, account, keychain)
        CFDictionarySetValue(query, kSecReturnData, kCFBooleanTrue)
        result = c_void_p()
        status = SecItemCopyMatching(query, byref(result))
        if status == errSecItemNotFound:
            return None
        _check("SecItemCopyMatching", status)
        data = owned.keep(result.value)
        try:
            return ctypes.string_at(CFDataGetBytePtr(data), CFDataGetLength(data)).decode("utf-8")
        except UnicodeDecodeError:
            raise TextError("the stored password is not UTF-8 text") from None


def delete(service, account, keychain=None):
    with _Owned() as owned:
        _check("SecItemDelete", SecItemDelete(owned.query(service, account, keychain)))


def main(argv):
    parser = argparse.ArgumentParser(description="Store, read and delete a password in a keychain.")
    parser.add_argument("--keychain", help="the keychain file to use instead of the default keychain")
    parser.add_argument("--keychain-password", default="", help="the password that unlocks --keychain")
    parser.add_argument("service")
    parser.add_argument("account")
    parser.add_argument("password")
    args = parser.parse_args(argv)
    keychain = None
    try:
        if args.keychain:
            keychain = open_keychain(args.keychain, args.keychain_password)
        store(args.service, args.account, args.password, keychain)
        print(f"stored the password of {args.account} for {args.service}")
        print(f"read back: {read(args.service, args.account, keychain)}")
        delete(args.service, args.account, keychain)
        print(f"deleted; read again: {read(args.service, args.account, keychain)}")
    except (KeychainError, TextError) as error:
        print(f"keychain_password: {error}", file=sys.stderr)
        return 1
    finally:
        if keychain:
            CFRelease(keychain)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
