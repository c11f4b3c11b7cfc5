;; Written by hand to link components in ways the C guests' tooling never does: one nested
;; component instantiated twice, the second time with a function lifted by the first, outer
;; aliases of a type and of a core module, an instance of inline exports and an export with a
;; type ascription. With the host's "double" being x -> 2x, "quad" is x -> 4x and "octo"
;; x -> 8x.
(component
  (type $n u32)
  (import "test:linking/host" (instance $host
    (export "double" (func (param "x" u32) (result u32)))))
  (core module $lib
    (func (export "add") (param i32 i32) (result i32)
      local.get 0
      local.get 1
      i32.add))

  (component $twice
    (alias outer 1 $n (type $n))
    (alias outer 1 $lib (core module $lib))
    (type $ft (func (param "x" $n) (result $n)))
    (import "f" (func $f (type $ft)))
    (core func $f-lowered (canon lower (func $f)))
    (core module $body
      (import "host" "f" (func $f (param i32) (result i32)))
      (import "lib" "add" (func $add (param i32 i32) (result i32)))
      (func (export "twice") (param i32) (result i32)
        (call $add (call $f (local.get 0)) (call $f (local.get 0)))))
    (core instance $lib-instance (instantiate $lib))
    (core instance $host-instance (export "f" (func $f-lowered)))
    (core instance $main (instantiate $body
      (with "host" (instance $host-instance))
      (with "lib" (instance $lib-instance))))
    (func $lifted (type $ft) (canon lift (core func $main "twice")))
    (export "twice" (func $lifted) (func (type $ft))))

  (instance $a (instantiate $twice (with "f" (func $host "double"))))
  (instance $b (instantiate $twice (with "f" (func $a "twice"))))
  (instance $api
    (export "quad" (func $a "twice"))
    (export "octo" (func $b "twice")))
  (export "test:linking/api" (instance $api)))
