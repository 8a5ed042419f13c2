# Bash completion for usb-updater: the commands, the global options, the
# options of remote-bitbang and the spi commands, the arguments of led and pin,
# and file names where a command or option takes a file. Installed as
# share/bash-completion/completions/usb-updater.

_usb_updater_files() {
  compopt -o filenames 2> /dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

_usb_updater_words() {
  mapfile -t COMPREPLY < <(compgen -W "$1" -- "$2")
}

_usb_updater() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="list idcode led pin spi-write spi-read spi-verify spi-id chip-serial fw-update program verify engine"
  commands+=" remote-bitbang help version"
  local options="--sim --trace --device --help --version"
  COMPREPLY=()

  # bash splits words at '=' and ':', so "--trace=FILE" comes as "--trace",
  # "=", "FILE", and "--device sim:0.1" as "--device", "sim", ":", "0.1".
  case $prev in
    --trace) _usb_updater_files "$cur"; return 0 ;;
    --device) return 0 ;;  # a device path as 'usb-updater list' prints it
    --offset | --length) return 0 ;;  # a number
    = | :)
      if [[ ${COMP_WORDS[COMP_CWORD - 2]} == --trace ]]; then _usb_updater_files "$cur"; fi
      return 0
      ;;
  esac

  # The command is the first word that is neither an option nor an option's
  # value; its arguments are the words after it that are not options (all of
  # them for engine, which takes its arguments as they stand).
  local i word command= count=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $command == engine ]]; then
      ((count++))
    elif [[ $word == = || $word == : ]]; then
      ((i++))  # the rest of the word before it
    elif [[ $word == --trace || $word == --device || $word == --offset || $word == --length ||
      $word == --listen || $word == --port ]]; then
      [[ ${COMP_WORDS[i + 1]} == = ]] || ((i++))  # the value, unless it is joined by '='
    elif [[ $word == -* ]]; then
      :
    elif [[ -z $command ]]; then
      command=$word
    else
      ((count++))
    fi
  done

  if [[ $cur == -* && $command != engine ]]; then
    case $command in
      spi-read) options+=" --offset --length" ;;
      spi-verify) options+=" --padding" ;;
      spi-write) options+=" --verify --padding" ;;
      remote-bitbang) options+=" --listen --port" ;;
    esac
    _usb_updater_words "$options" "$cur"
    return 0
  fi
  case $command in
    '') _usb_updater_words "$commands" "$cur" ;;
    led) ((count == 0)) && _usb_updater_words "on off" "$cur" ;;
    pin)
      if ((count % 2 == 0)); then
        _usb_updater_words "tms tdi tck" "$cur"
      else
        _usb_updater_words "0 1" "$cur"
      fi
      ;;
    spi-write | spi-read | spi-verify | fw-update | program | verify) ((count == 0)) && _usb_updater_files "$cur" ;;
    engine) _usb_updater_files "$cur" ;;
  esac
  return 0
}

complete -F _usb_updater usb-updater
