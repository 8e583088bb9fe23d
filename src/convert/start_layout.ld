/* The code a start runs sits at the front of .text (start_functions.txt);
   the procedure linkage table and the init and fini stubs, which it runs
   too, go just before it rather than after all the rest. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
  .plt : { *(.plt) }
} INSERT BEFORE .text;
