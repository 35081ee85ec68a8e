/*
** terminal_prompt.h: asking the user for a keychain password on the controlling terminal.
*/
#ifndef SECURITY_TERMINAL_PROMPT_H
#define SECURITY_TERMINAL_PROMPT_H

#include <Security/SecBase.h>

#include <functional>
#include <string>

namespace kcstore {

/*
** Shows question on the terminal and reads one line without echo into answer.
** errSecInteractionNotAllowed when there is no terminal to ask on (no /dev/tty, standard
** input not a terminal, or KC_SECURITY_PROMPT=off); errSecUserCanceled at end of input.
*/
OSStatus AskOnTerminal(const std::string &question, std::string &answer);

/* Replaces the terminal for tests: the asker answers instead; an empty function restores. */
using PasswordAsker = std::function<OSStatus(const std::string &question, std::string &answer)>;
void SetPasswordAsker(PasswordAsker asker);

}  // namespace kcstore

#endif
