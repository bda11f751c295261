@DATE@ (07:35) IMPORT mail run, inbound packet tossed
      12 imported in General Chat.
      2 imported in Sysop Corner.
      7 imported in Programming.
      1 imported in For Sale.
@DATE@ (19:50) IMPORT mail run, inbound packet tossed
      6 imported in General Chat.
      3 imported in Ham Radio.
