@DATE@ (07:30) EXPORT mail run, outbound packet built
      3 exported in General Chat.
      1 exported in Sysop Corner.
      5 exported in Programming.
@DATE@ (19:45) EXPORT mail run, outbound packet built
      2 exported in General Chat.
      4 exported in Ham Radio.
