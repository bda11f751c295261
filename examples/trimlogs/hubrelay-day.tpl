@DATE@ (07:30) EXPORT mail run, outbound packet built
      2 exported in General Chat.
      1 exported in Programming.
@DATE@ (07:35) IMPORT mail run, inbound packet tossed
      12 imported in General Chat.
      2 imported in Sysop Corner.
      7 imported in Programming.
@DATE@ (19:45) EXPORT mail run, outbound packet built
      3 exported in General Chat.
@DATE@ (19:50) IMPORT mail run, inbound packet tossed
      6 imported in General Chat.
      3 imported in Ham Radio.
